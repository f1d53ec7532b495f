#!/usr/bin/env bash
# The demo behind `make demo`: a simulated scanner on a pseudo-terminal, the three
# queries, then a verbose firmware update that skips the sections already up to date and
# writes the others. Everything happens in BUILD/demo (its own working directory and
# QLXKV_PREFIX); nothing outside it is touched.
#
#   tools/demo/run-demo.sh [BUILD]      BUILD: the build folder (default: build)
set -euo pipefail

source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:-build}" && pwd)"
bin="$build/bin"
demo="$build/demo"
work="$demo/work"
prefix="$demo/prefix"
com=4

for program in QLXKVFlash qlxkv-scanner-sim qlxkv-demo-image; do
  if [[ ! -x "$bin/$program" ]]; then
    echo "run-demo: $bin/$program is missing; build first (make build)" >&2
    exit 1
  fi
done

rm -rf "$demo"
mkdir -p "$work" "$prefix/dosdevices"
export QLXKV_PREFIX="$prefix"

if [[ -t 1 ]]; then bold=$'\033[1m' plain=$'\033[0m'; else bold="" plain=""; fi
say() { printf '\n%s== %s%s\n' "$bold" "$*" "$plain"; }

# --- The scanner ------------------------------------------------------------------------

sim_pid=""
stop_scanner() {
  if [[ -n "$sim_pid" ]]; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=""
  fi
}
trap stop_scanner EXIT

# Starts the simulated scanner on COM$com with the demo's flash and waits until its port
# is up. One scanner serves every run of the tool, as one on a cable would; when it stops
# it writes its flash out for the check at the end.
start_scanner() {
  rm -f "$demo/ready"
  "$bin/qlxkv-scanner-sim" --com "$com" --prefix "$prefix" --image "$demo/base.bin" \
    --trace "$demo/scanner-trace.txt" --ready-file "$demo/ready" \
    --dump-image "$demo/flash-after-update.bin" >/dev/null &
  sim_pid=$!
  for _ in $(seq 100); do
    [[ -e "$demo/ready" ]] && return 0
    sleep 0.1
  done
  echo "run-demo: the simulated scanner did not come up" >&2
  exit 1
}

run_tool() {
  echo "\$ QLXKVFlash $*"
  (cd "$work" && "$bin/QLXKVFlash" "$@") || echo "(exit status $?)"
}

# --- The working directory: catalogue, INI and images -----------------------------------

cp "$source_dir/data/kvmsgs.xml" "$source_dir/data/kvmsgs.xsd" "$work/"
# The sample INI, set to the scanner's COM port and to push the demo image.
sed -e "s/^COMPORT=.*/COMPORT=$com/" \
    -e "s/^PUSHFILENAME=firmware00.bin,N/PUSHFILENAME=3100201.bin,Y/" \
    "$source_dir/data/qlxflash.ini" > "$work/qlxflash.ini"
# Discovery reports only the scanner's port, so a query never wanders to the machine's
# own serial ports.
printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\n"\\\\Device\\\\Demo0"="COM%d"\n\n' "$com" \
  > "$prefix/system.reg"

# The scanner runs firmware 3100200 (its own flash as an image); the demo image 3100201 is
# that image with sections 0 and 2 changed. Section 4 ends with the image's CRC, so it
# changes with them; sections 1 and 3 stay as they are.
"$bin/qlxkv-scanner-sim" --make-image "$demo/base.bin"
"$bin/qlxkv-demo-image" "$demo/base.bin" "$work/3100201.bin" 0 2

echo "QLXKVFlash demo: a simulated scanner on COM$com (a pseudo-terminal), working directory $work"

# --- The three queries ------------------------------------------------------------------

start_scanner

say "1/4  Firmware number of the scanner"
run_tool -f

say "2/4  Model-class number"
run_tool -m

say "3/4  Serial number"
run_tool -s

# --- The firmware update ----------------------------------------------------------------

say "4/4  Firmware update to 3100201.bin, verbose (sections 1 and 3 are up to date and are skipped)"
run_tool -v
stop_scanner

say "Result"
if cmp -s "$demo/flash-after-update.bin" "$work/3100201.bin"; then
  echo "The scanner's flash now holds 3100201.bin byte for byte."
else
  echo "The scanner's flash differs from 3100201.bin: see the log and the trace."
fi
# From the trace: the section selected before each erase, and the chunks sent.
read -r erased chunks < <(awk '
  BEGIN { for (i = 0; i < 10; i++) hex[sprintf("3%d", i)] = i
          split("A B C D E F", h, " "); for (i = 1; i <= 6; i++) hex[sprintf("4%d", i)] = h[i] }
  $2 == "<" && $NF == "select" { section = hex[$6] hex[$7] }
  $2 == "<" && $NF == "erase"  { list = list (list == "" ? "" : ",") section }
  $2 == "<" && $NF == "download" { n++ }
  END { print (list == "" ? "none" : list), n + 0 }' "$demo/scanner-trace.txt")
echo "Sections erased and written (hex): $erased; chunks sent: $chunks (blank tails are not sent)."

say "Where to look"
echo "Log file:        $(ls "$work"/QLX-*.log)"
echo "Events:          $prefix/eventlog/Application.jsonl (also the systemd journal, or syslog where none runs: identifier QLXKVFlash)"
echo "Scanner trace:   $demo/scanner-trace.txt (every request and reply on the wire)"
echo "Working folder:  $work (qlxflash.ini, the image, the catalogue)"
