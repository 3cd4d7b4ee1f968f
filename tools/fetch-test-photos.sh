#!/usr/bin/env bash
# Extracts the real photos the face-check tests, the detector's evaluation,
# the face-swap tests and the benchmarks use from Debian packages (downloaded,
# not installed): scikit-image's sample images, OpenCV's example data,
# matplotlib's sample data and dlib's example faces. Nothing third-party is
# committed.
#   usage: tools/fetch-test-photos.sh DEST
set -euo pipefail
dest=${1:?usage: fetch-test-photos.sh DEST}
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
skimage_files=(astronaut.png camera.png chelsea.png coffee.png rocket.jpg motorcycle_left.png
  horse.png coins.png hubble_deep_field.jpg brick.png grass.png gravel.png)
opencv_files=(baboon.jpg starry_night.jpg Blender_Suzanne1.jpg HappyFish.jpg
  squirrel_cls.jpg home.jpg fruits.jpg butterfly.jpg chicky_512.png leuvenA.jpg stuff.jpg orange.jpg)
matplotlib_files=(grace_hopper.jpg)
dlib_files=(Tom_Cruise_avp_2014_4.jpg)
missing=0
for f in "${skimage_files[@]}" "${opencv_files[@]}" "${matplotlib_files[@]}" "${dlib_files[@]}"; do
  [ -s "$dest/$f" ] || missing=1
done
[ $missing -eq 0 ] && exit 0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
debs=(python3-skimage opencv-doc python-matplotlib-data libdlib19.1)
if ! apt-get download "${debs[@]}" >/dev/null 2>&1; then
  apt-get update -qq
  apt-get download "${debs[@]}" >/dev/null
fi
skimage=./usr/lib/python3/dist-packages/skimage/data
opencv=./usr/share/doc/opencv-doc/examples/data
matplotlib=./usr/share/matplotlib/mpl-data/sample_data
dpkg-deb --fsys-tarfile python3-skimage_*.deb | tar -x "${skimage_files[@]/#/$skimage/}"
dpkg-deb --fsys-tarfile opencv-doc_*.deb | tar -x "${opencv_files[@]/#/$opencv/}"
dpkg-deb --fsys-tarfile python-matplotlib-data_*.deb | tar -x "${matplotlib_files[@]/#/$matplotlib/}"
dlib=./usr/share/doc/libdlib19.1/examples/faces
dpkg-deb --fsys-tarfile libdlib19.1_*.deb | tar -x "${dlib_files[@]/#/$dlib/}"
cp "$skimage"/* "$opencv"/* "$matplotlib"/* "$dlib"/* "$dest"/
