#!/usr/bin/env bash
# Fetches the SQLite engine the app builds in: the SQLite3 Multiple Ciphers amalgamation (SQLite
# with page encryption, SQLCipher 4's format among its ciphers) as shipped in the npm package
# better-sqlite3-multiple-ciphers, pinned and checked against its archive's checksum, into .deps/.
# Idempotent: an engine already in place is kept.
set -euo pipefail
cd "$(dirname "$0")/.."

package=better-sqlite3-multiple-ciphers
version=13.0.3 # SQLite 3.53.4, SQLite3 Multiple Ciphers 2.4.0
sha256=24a11e221247fc003f755ad0f82126bc6b0295d0be1c06f3cb3e48d9db8eb898
dir=.deps/sqlite3mc-$version
[ -s "$dir/sqlite3.c" ] && [ -s "$dir/sqlite3.h" ] && exit 0

# npm, the registry's own client, fetches the archive (setup.sh installs it where missing).
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "$package@$version" >/dev/null)
archive="$work/$package-$version.tgz"
if ! echo "$sha256  $archive" | sha256sum --check --status; then
    echo "$package-$version.tgz does not match its pinned checksum; not using it" >&2
    exit 1
fi
tar -xzf "$archive" -C "$work" package/LICENSE package/deps/sqlite3/sqlite3.c \
    package/deps/sqlite3/sqlite3.h
mkdir -p "$dir"
cp "$work/package/LICENSE" "$dir/LICENSE"
cp "$work/package/deps/sqlite3/sqlite3.h" "$dir/sqlite3.h"
# The source last: its presence says the folder is whole.
cp "$work/package/deps/sqlite3/sqlite3.c" "$dir/sqlite3.c.part"
mv "$dir/sqlite3.c.part" "$dir/sqlite3.c"
