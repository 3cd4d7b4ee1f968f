#!/usr/bin/env bash
# Extracts the real photos the face-check and face-swap tests and benchmarks
# use from Debian packages (downloaded, not installed): scikit-image's sample
# images, OpenCV's example data and dlib's example faces. Nothing third-party
# is committed.
#   usage: tools/fetch-test-photos.sh DEST
set -euo pipefail
dest=${1:?usage: fetch-test-photos.sh DEST}
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
want=(astronaut.png camera.png chelsea.png coffee.png baboon.jpg starry_night.jpg
      Tom_Cruise_avp_2014_4.jpg)
missing=0
for f in "${want[@]}"; do [ -s "$dest/$f" ] || missing=1; done
[ $missing -eq 0 ] && exit 0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
debs=(python3-skimage opencv-doc libdlib19.1)
if ! apt-get download "${debs[@]}" >/dev/null 2>&1; then
  apt-get update -qq
  apt-get download "${debs[@]}" >/dev/null
fi
skimage=./usr/lib/python3/dist-packages/skimage/data
opencv=./usr/share/doc/opencv-doc/examples/data
dpkg-deb --fsys-tarfile python3-skimage_*.deb |
  tar -x "$skimage/astronaut.png" "$skimage/camera.png" "$skimage/chelsea.png" "$skimage/coffee.png"
dpkg-deb --fsys-tarfile opencv-doc_*.deb | tar -x "$opencv/baboon.jpg" "$opencv/starry_night.jpg"
dlib=./usr/share/doc/libdlib19.1/examples/faces
dpkg-deb --fsys-tarfile libdlib19.1_*.deb | tar -x "$dlib/Tom_Cruise_avp_2014_4.jpg"
cp "$skimage"/*.png "$opencv"/*.jpg "$dlib"/*.jpg "$dest"/
