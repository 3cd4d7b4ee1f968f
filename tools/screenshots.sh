#!/usr/bin/env bash
# Renders every screen in its main states, light and dark, to docs/screenshots/.
# It draws through OpenGL in a virtual X server (Xvfb with Mesa's software
# rasterizer), so the cards' shadows, which are shader effects, are in the
# pictures; Qt's headless "offscreen" renderer would leave them out.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh screenshots
cmake --preset default
cmake --build --preset default --target screenshot_driver screenshot_portraits --parallel "$(nproc)"
xvfb-run -a -s "-screen 0 1920x1200x24" env QT_QPA_PLATFORM=xcb \
  build/default/tests/screenshot_driver docs/screenshots
xvfb-run -a -s "-screen 0 1920x1200x24" env QT_QPA_PLATFORM=xcb \
  build/default/tests/screenshot_portraits docs/screenshots
