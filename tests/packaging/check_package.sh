#!/usr/bin/env bash
# What a desktop user installs: `cmake --install` puts the app, its modules (loaded at their
# first use) and its keychain's helper, its icon, its desktop entry and its metainfo in the usual places, both files pass
# their validators, and cpack makes a .deb that carries them.
# Usage: check_package.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/usr" >/dev/null
for f in bin/velloria \
    share/applications/app.velloria.Velloria.desktop \
    share/metainfo/app.velloria.Velloria.metainfo.xml \
    share/icons/hicolor/scalable/apps/app.velloria.Velloria.svg; do
    [ -s "$work/usr/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
# The modules lie where the app looks for them: <libdir>/velloria, beside bin/.
modules=(velloria-recorder.so velloria-zip.so velloria-keychain)
for m in "${modules[@]}"; do
    found=$(cd "$work/usr" && find . -path "./lib*/velloria/$m" -type f)
    [ -n "$found" ] && [ -s "$work/usr/$found" ] || { echo "module not installed: $m" >&2; exit 1; }
    [[ $m == *.so ]] || [ -x "$work/usr/$found" ] || { echo "not executable: $m" >&2; exit 1; }
    # The app looks there by a path relative to its own folder, built into it.
    from_bin=$(realpath --relative-to="$work/usr/bin" "$work/usr/$(dirname "$found")")
    grep -aqF "$from_bin" "$work/usr/bin/velloria" ||
        { echo "the app does not look for its modules in $from_bin" >&2; exit 1; }
done
# Only the app: no stand-in server, no tests or tools.
extra=$(cd "$work/usr" && find . -type f |
    grep -v -e '^./bin/velloria$' -e '^./share/' -e '^./lib[^/]*\(/[^/]*\)\?/velloria/velloria-[a-z]*\(\.so\)\?$' ||
    true)
[ -z "$extra" ] || { echo "installed but not part of the app: $extra" >&2; exit 1; }

desktop-file-validate "$work/usr/share/applications/app.velloria.Velloria.desktop"
appstreamcli validate --no-net --pedantic \
    "$work/usr/share/metainfo/app.velloria.Velloria.metainfo.xml" >"$work/appstream.log" 2>&1 ||
    { cat "$work/appstream.log" >&2; exit 1; }

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/deb" >/dev/null)
deb=$(ls "$work"/deb/*.deb)
info=$(dpkg-deb --info "$deb")
grep -q "Package: velloria" <<<"$info" || { echo "not the velloria package" >&2; exit 1; }
grep -q "Depends:.*libqt6widgets6" <<<"$info" || { echo "no library dependencies" >&2; exit 1; }
# The modules' and the helper's libraries too: they are not the executable's. SQLite is built in: the .deb needs
# no libsqlite3, and libsodium for the key's wraps.
if grep -q "Depends:.*libsqlite3" <<<"$info"; then
    echo "the .deb depends on libsqlite3: the app's SQLite is built in" >&2
    exit 1
fi
for lib in libzip4 libqt6multimedia6 libgstreamer1.0-0 libsodium23 libqt6keychain1; do
    grep -q "Depends:.*$lib" <<<"$info" || { echo "the .deb does not depend on $lib" >&2; exit 1; }
done
contents=$(dpkg-deb --contents "$deb")
for f in usr/bin/velloria usr/share/applications/app.velloria.Velloria.desktop \
    usr/share/metainfo/app.velloria.Velloria.metainfo.xml; do
    grep -q "$f" <<<"$contents" || { echo "not in the .deb: $f" >&2; exit 1; }
done
for m in "${modules[@]}"; do
    grep -q "usr/lib[^ ]*/velloria/$m" <<<"$contents" || { echo "not in the .deb: $m" >&2; exit 1; }
done
echo "package ok: $(basename "$deb")"
