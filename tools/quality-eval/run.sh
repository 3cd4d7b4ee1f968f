#!/usr/bin/env bash
# The on-device swap's quality evaluation, run on demand (not in CI): every
# evaluation selfie and its variants into every template photo. Builds the
# evaluation program, writes the portraits and the skin and seam figures,
# scores identity with a face-recognition network in node, prints the
# summary and writes a contact sheet.
#   usage: tools/quality-eval/run.sh OUTPUT_DIR [--quick] [--only NAMES]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
out=${1:?usage: run.sh OUTPUT_DIR [--quick] [--only NAMES]}
shift
mkdir -p "$out"
out=$(cd "$out" && pwd)
"$repo/tools/install-deps.sh"
command -v node >/dev/null && command -v npm >/dev/null || apt-get install -y nodejs npm
command -v montage >/dev/null || apt-get install -y imagemagick
(cd "$repo" && cmake --preset default >/dev/null &&
  cmake --build --preset default --target swap_evaluation)
(cd "$here" && npm ci --no-audit --no-fund >/dev/null)
taskset -c 1 "$repo/build/default/tests/swap_evaluation" "$out" "$@"
node "$here/identity.js" "$out"
node "$here/summary.js" "$out" | tee "$out/summary.md"
# The contact sheet: each real selfie (dlib's example portrait left out: its
# licence does not cover showing it; the cameraman is refused) and the
# dark-skinned template standing in as a selfie, then each in a spread of
# templates.
sheet=()
for selfie in astronaut grace_hopper template-m12; do
  [ -f "$out/selfies/$selfie.jpg" ] || continue
  sheet+=("$out/selfies/$selfie.jpg")
  for t in m1 m3 m9 m14 m20 f2 f5 f9; do
    [ -f "$out/portraits/${selfie}__$t.jpg" ] && sheet+=("$out/portraits/${selfie}__$t.jpg")
  done
done
if [ ${#sheet[@]} -gt 0 ]; then
  montage "${sheet[@]}" -tile 9x -geometry 224x224+0+0 -quality 85 "$out/contact-sheet.jpg"
  echo "contact sheet: $out/contact-sheet.jpg"
fi
