#!/usr/bin/env bash
# What a desktop user installs: `cmake --install` puts the app, its icon, its desktop entry and
# its metainfo in the usual places, both files pass their validators, and cpack makes a .deb
# that carries them.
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
# Only the app: no stand-in server, no tests or tools.
extra=$(cd "$work/usr" && find . -type f | grep -v -e '^./bin/velloria$' -e '^./share/' || true)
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
contents=$(dpkg-deb --contents "$deb")
for f in usr/bin/velloria usr/share/applications/app.velloria.Velloria.desktop \
    usr/share/metainfo/app.velloria.Velloria.metainfo.xml; do
    grep -q "$f" <<<"$contents" || { echo "not in the .deb: $f" >&2; exit 1; }
done
echo "package ok: $(basename "$deb")"
