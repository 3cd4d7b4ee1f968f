#!/usr/bin/env bash
# Draws docs/engine-swap.jpg: the on-device swap of scikit-image's astronaut
# (a NASA photo, public domain, fetched from its Debian package at configure
# time) into two of the shipped template photos.
#   usage: tools/engine-picture.sh   (after cmake --preset default)
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build --preset default --target engine_picture
QT_QPA_PLATFORM=offscreen build/default/tests/engine_picture docs/engine-swap.jpg
