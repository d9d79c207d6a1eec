#!/usr/bin/env bash
# One SQLite engine, built in (src/sqlite): the app carries it with its symbols hidden, exports
# no sqlite3_ symbol and does not need libsqlite3; nothing else built here needs libsqlite3
# either. (That the running app never loads it is tests/ui/tst_startup.cpp's.)
# Usage: check_engine.sh BUILD_DIR APP
set -euo pipefail
build=$(cd "$1" && pwd)
app=$2

symbols=$(nm "$app")
grep -q ' [tT] sqlite3_key_v2$' <<<"$symbols" ||
    { echo "$app does not carry the built-in engine (no sqlite3_key_v2)" >&2; exit 1; }
exported=$(nm -D --defined-only "$app" | grep -E ' sqlite3' || true)
[ -z "$exported" ] || { echo "$app exports SQLite's symbols:" >&2; echo "$exported" >&2; exit 1; }
if ldd "$app" | grep -q libsqlite3; then
    echo "$app loads libsqlite3:" >&2
    ldd "$app" | grep libsqlite3 >&2
    exit 1
fi
needing=()
while IFS= read -r -d '' f; do
    file -b "$f" | grep -q '^ELF' || continue
    readelf -d "$f" 2>/dev/null | grep -q 'NEEDED.*libsqlite3' && needing+=("${f#"$build"/}")
done < <(find "$build" -type f \( -perm -u+x -o -name '*.so' \) -print0)
[ ${#needing[@]} -eq 0 ] || { echo "built against libsqlite3: ${needing[*]}" >&2; exit 1; }
echo "engine ok: built in, $(grep -c ' [tT] sqlite3_' <<<"$symbols") SQLite functions hidden, none" \
    "exported"
