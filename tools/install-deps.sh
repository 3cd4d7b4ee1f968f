#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Vornel need.
# Safe to run again: packages already present are left as they are.
#   usage: install-deps.sh [hardening] [screenshots]
# "hardening" adds clang with its sanitizer and libFuzzer runtimes, and the
# symbolizer for readable reports (tools/hardening.sh); "screenshots" adds a
# virtual X server with Mesa's OpenGL (tools/screenshots.sh).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang-format
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-svg-dev libmicrohttpd-dev
  qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools libqt6sql6-sqlite libqt6svg6
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-window qml6-module-qtqml-workerscript qml6-module-qtquick-templates
  qml6-module-qttest qt6-image-formats-plugins qml6-module-qtquick-dialogs
  qt6-declarative-dev-tools qml6-module-qtqml qml6-module-qtqml-models
  qml6-module-qtquick-shapes qml6-module-qt-labs-folderlistmodel
  qml6-module-qt5compat-graphicaleffects
  qt6-gtk-platformtheme qt6-xdgdesktopportal-platformtheme
  fonts-quicksand fonts-materialdesignicons-webfont
  qcoro-qt6-dev libspng-dev zlib1g-dev libjpeg62-turbo-dev libbenchmark-dev
  libopencv-dnn-dev libopencv-objdetect-dev libopencv-imgproc-dev opencv-data
  libopencv-calib3d-dev libopencv-stitching-dev libdlib-dev libdlib-data
  dbus openssl
  qtkeychain-qt6-dev gnome-keyring desktop-file-utils appstream
)
for group in "$@"; do
  case "$group" in
    hardening) packages+=(clang clang-14 libclang-rt-14-dev llvm-14) ;;
    screenshots) packages+=(xvfb xauth libgl1-mesa-dri) ;;
    *) echo "install-deps.sh: unknown group $group" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
