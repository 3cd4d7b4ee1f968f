#!/usr/bin/env bash
# Builds the Debian package from the build's install rules (`cpack -G DEB`, a
# few seconds) and checks it: the app's files are in it and validate, its
# dependencies name QtKeychain and what the program loads at run time, and apt
# can resolve them all (a simulated install: nothing on the system changes).
#   usage: check-deb.sh BUILD_DIR
set -euo pipefail
build=$1
id=app.vornel.Vornel
for tool in cpack dpkg-deb dpkg-shlibdeps apt-get desktop-file-validate appstreamcli; do
  command -v "$tool" >/dev/null || { echo "missing $tool"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack -G DEB -B "$work" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/vornel_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for dep in libqt6keychain1 libqt6quick6 qml6-module-qtquick-controls qml6-module-qt5compat-graphicaleffects \
           libqt6sql6-sqlite opencv-data; do
  grep -q "\b$dep\b" <<<"$depends" || { echo "Depends lacks $dep: $depends"; exit 1; }
done
dpkg-deb -x "$deb" "$work/root"
for f in usr/bin/vornel usr/bin/vornel-cli usr/share/icons/hicolor/scalable/apps/$id.svg \
         usr/share/applications/$id.desktop usr/share/metainfo/$id.metainfo.xml \
         usr/share/vornel/templates.rcc usr/share/vornel/face-landmarks.bin; do
  [ -e "$work/root/$f" ] || { echo "not in the package: $f"; exit 1; }
done
# The on-device engine's libraries are dependencies, and the unpacked
# programs run: they look for the templates and the landmark model in
# ../share/vornel beside them before anywhere else.
for dep in libdlib19.1 libopencv-calib3d406 libopencv-stitching406 libmicrohttpd12; do
  grep -q "\b$dep\b" <<<"$depends" || { echo "Depends lacks $dep: $depends"; exit 1; }
done
QT_QPA_PLATFORM=offscreen "$work/root/usr/bin/vornel-cli" check-templates >"$work/check.txt" 2>&1 || true
grep -q "of 33 templates usable" "$work/check.txt" || { cat "$work/check.txt"; exit 1; }
desktop-file-validate "$work/root/usr/share/applications/$id.desktop"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/$id.metainfo.xml" >/dev/null
# Every dependency is a package apt knows.
sim=$(apt-get install -s "$deb" 2>&1) || { echo "$sim"; exit 1; }
grep -q '^Inst vornel ' <<<"$sim" || { echo "$sim"; exit 1; }
echo "$(basename "$deb") is complete and installable"
