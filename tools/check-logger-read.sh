#!/usr/bin/env bash
# Reads each frame of the decoding table once with `varnix-logger --read`,
# from the board simulator, and compares the text with the table's. The
# logger is any command: an installed one, a build's, or one for another
# machine behind its emulator. Prints a line per frame; any difference fails.
#   tools/check-logger-read.sh SIMULATOR LOGGER [ARGUMENT...]
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 SIMULATOR LOGGER [ARGUMENT...]" >&2; exit 2; }
sim=$1
shift
work=$(mktemp -d)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# count (channel 1), precision, ratio as written in the file, unit, text;
# the first byte of 1023 and 652 has its high bit set.
rows=(
  "1023|3|1|V|4,995 V"
  "1023|2|1|V|5,00 V"
  "1023|1|1|V|5,0 V"
  "0|3|1|V|0,000 V"
  "16|3|1|V|0,078 V"
  "64|3|1|V|0,313 V"
  "128|2|1|V|0,63 V"
  "256|1|1|V|1,3 V"
  "1023|3|0,001|V|4.995,117 V"
  "1023|3|\" 2 \"|V|2,498 V"
  "1023|3|1,5E1|V|0,333 V"
  "1023|3|-1|V|-4,995 V"
  "0|3|-1|V|0,000 V"
  "1023|3|1E-20|V|4,9951171875E20 V"
  "1023|3|1||4,995 "
  "652|1|0,19959835423197492226|V|16,0 V"
)
failed=0
for row in "${rows[@]}"; do
  IFS='|' read -r count precision ratio unit expected <<<"$row"
  "$sim" --link "$work/board" --fixed "$count" >"$work/sim.log" &
  pid=$!
  for _ in $(seq 100); do
    [ -e "$work/board" ] && break
    sleep 0.05
  done
  printf '[HARDWARE]\r\nPorta=COM1\r\n[PORTAS]\r\nCOM1=%s\r\n[CANAL 1]\r\nPrecis\xe3o=%s\r\nRela\xe7\xe3o=%s\r\nUnidade=%s\r\n' \
    "$work/board" "$precision" "$ratio" "$unit" >"$work/placa.ini"
  status=0
  shown=$(LC_ALL=pt_BR.UTF-8 LANG=pt_BR.UTF-8 "$@" --config "$work/placa.ini" --read 1 2>"$work/logger.log") || status=$?
  if [ $status -ne 0 ]; then
    cat "$work/logger.log" >&2
    shown="(exit $status)"
  fi
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null || true
  pid=""
  verdict=same
  if [ "$shown" != "$expected" ]; then
    verdict=DIFFERENT
    failed=1
  fi
  printf '%-5s %s %-24s %-20s %s\n' "$count" "$precision" "$ratio" "\"$shown\"" "$verdict"
done
exit $failed
