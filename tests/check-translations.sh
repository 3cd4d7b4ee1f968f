#!/usr/bin/env bash
# Fails when a translatable text of the sources is missing from a catalogue in
# resources/translations, or is there without a translation: lupdate is run
# on a copy of each catalogue and the copy must come out complete.
#   usage: check-translations.sh LUPDATE
set -euo pipefail
lupdate=${1:?usage: check-translations.sh LUPDATE}
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for ts in resources/translations/*.ts; do
  copy="$work/$(basename "$ts")"
  cp "$ts" "$copy"
  "$lupdate" -silent -locations none -no-obsolete -I src src -ts "$copy"
  if grep -q 'type="unfinished"' "$copy"; then
    echo "$ts lacks translations for:"
    grep -B2 'type="unfinished"' "$copy" | grep '<source>' | sed 's/^ */  /'
    status=1
  fi
done
exit $status
