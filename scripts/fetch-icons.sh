#!/usr/bin/env bash
# Fetches the outlined Material Icons font from the npm package material-icons, pinned and
# checked against its archive's checksum, into .deps/. The build bundles it into the app.
# Idempotent: a font already in place is kept.
set -euo pipefail
cd "$(dirname "$0")/.."

version=1.13.14
sha256=31196d01fc9f0615eb35bd0c51a40a2248351268432c5939fe8a2ebee21aa599
dir=.deps/material-icons-$version
font=$dir/material-icons-outlined.woff2
[ -s "$font" ] && exit 0

# npm, the registry's own client, fetches the archive (setup.sh installs it where missing).
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "material-icons@$version" >/dev/null)
archive="$work/material-icons-$version.tgz"
if ! echo "$sha256  $archive" | sha256sum --check --status; then
    echo "material-icons-$version.tgz does not match its pinned checksum; not using it" >&2
    exit 1
fi
tar -xzf "$archive" -C "$work" package/LICENSE package/iconfont/material-icons-outlined.woff2
mkdir -p "$dir"
cp "$work/package/LICENSE" "$dir/LICENSE"
cp "$work/package/iconfont/material-icons-outlined.woff2" "$font"
