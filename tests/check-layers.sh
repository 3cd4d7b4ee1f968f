#!/usr/bin/env bash
# Fails when a source file includes a header of a layer above its own.
# The layers, top down: app (the composition root) > screens > engagement,
# generation > storage > platform. Screens reach generation through its own
# headers, never the engine's; the engine and the protocol below generation
# reach neither the stores nor anything above them.
set -euo pipefail
cd "$(dirname "$0")/../src"

# folder|forbidden include prefixes (regular expression)
rules=(
  "platform|(app|screens|engagement|generation|storage)/"
  "storage|(app|screens|engagement|generation)/"
  "engagement|(app|screens|generation)/"
  "generation/service|(app|screens|engagement|storage)/|generation/[A-Za-z]+\.h|generation/engine/"
  "generation/engine|(app|screens|engagement|storage)/"
  "generation|(app|screens|engagement)/"
  "screens|app/|generation/engine/"
)

status=0
for rule in "${rules[@]}"; do
  folder=${rule%%|*}
  forbidden=${rule#*|}
  # A folder's own rule covers its files; subfolders with a rule of their
  # own are checked by that rule.
  files=$(find "$folder" -maxdepth 1 -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.qml' \))
  [ -n "$files" ] || continue
  if hits=$(grep -HnE "^\s*#\s*include\s+\"($forbidden)" $files); then
    echo "Includes from a layer above ($folder):"
    echo "$hits"
    status=1
  fi
done
exit $status
