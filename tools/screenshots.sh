#!/usr/bin/env bash
# Renders every screen in its main states, light and dark, to docs/screenshots/.
# It draws through OpenGL in a virtual X server (Xvfb with Mesa's software
# rasterizer), so the cards' shadows, which are shader effects, are in the
# pictures; Qt's headless "offscreen" renderer would leave them out.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh
extra=()
for p in xvfb xauth libgl1-mesa-dri; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || extra+=("$p")
done
if [ ${#extra[@]} -gt 0 ]; then
  SUDO=; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${extra[@]}"
fi
cmake --preset default
cmake --build --preset default --target screenshot_driver --parallel "$(nproc)"
xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb \
  build/default/tests/screenshot_driver docs/screenshots
