#!/usr/bin/env bash
# Builds the Debian package of Vornel from the install rules:
#   tools/package-deb.sh            -> build/package/vornel_<version>_<arch>.deb
# Installs what building needs (tools/install-deps.sh), configures a release
# build without tests in build/package, builds and runs `cpack -G DEB`.
# Install the result with: sudo apt-get install ./build/package/vornel_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh
cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORNEL_BUILD_TESTS=OFF
cmake --build build/package --parallel "$(nproc)"
(cd build/package && cpack -G DEB)
ls build/package/*.deb
