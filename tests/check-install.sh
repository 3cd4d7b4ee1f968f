#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR and checks that a desktop finds a
# complete app there: the program, the icon in the hicolor theme under the app
# id, the desktop entry and the AppStream metainfo named after it, each file
# validated by desktop-file-validate and appstreamcli (without network).
#   usage: check-install.sh BUILD_DIR
set -euo pipefail
build=$1
id=app.vornel.Vornel
for tool in desktop-file-validate appstreamcli; do
  command -v "$tool" >/dev/null || { echo "missing $tool (tools/install-deps.sh installs it)"; exit 1; }
done
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
DESTDIR="$dest" cmake --install "$build" --prefix /usr >/dev/null
root="$dest/usr"
fail=0
for f in bin/vornel bin/vornel-cli share/icons/hicolor/scalable/apps/$id.svg \
         share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
         share/vornel/templates.rcc share/vornel/face-landmarks.bin; do
  [ -e "$root/$f" ] || { echo "not installed: $f"; fail=1; }
done
[ -x "$root/bin/vornel" ] || { echo "bin/vornel is not executable"; fail=1; }
[ "$fail" = 0 ] || exit 1

desktop-file-validate "$root/share/applications/$id.desktop"
appstreamcli validate --no-net "$root/share/metainfo/$id.metainfo.xml"
# The entry names the installed icon and program; the metainfo names the entry.
grep -qx "Icon=$id" "$root/share/applications/$id.desktop" || { echo "Icon= is not $id"; exit 1; }
grep -qx "Exec=vornel" "$root/share/applications/$id.desktop" || { echo "Exec= is not vornel"; exit 1; }
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" \
  "$root/share/metainfo/$id.metainfo.xml" || { echo "metainfo does not launch $id.desktop"; exit 1; }
for tag in '<screenshot' '<release '; do
  grep -q "$tag" "$root/share/metainfo/$id.metainfo.xml" || { echo "metainfo has no $tag"; exit 1; }
done
# The icon is an SVG a renderer accepts.
grep -q '<svg' "$root/share/icons/hicolor/scalable/apps/$id.svg" || { echo "icon is not SVG"; exit 1; }
echo "installed files of $id are valid"
