#!/usr/bin/env bash
# The benchmark behind `make bench`: how close a run of the real QLXKVFlash comes to the
# time its bytes need on the line. Each scenario runs three times against the simulated
# scanner with --pace (every byte takes its character time on the line, both ways); the
# table gives the tool's wall time, the wire time of every byte of the simulator's trace,
# the pauses the protocol mandates, and wall / (wire + waits), as min and median.
#
#   bench/run-bench.sh [BUILD] [RUNS]     BUILD: the build folder (default build), RUNS: 3
#
# Scenarios:
#   push         a firmware update that rewrites every section of the default map (the
#                scanner's own image with SECTIONOVERRIDE=Y and FLASHOVERRIDE=Y)
#   push+16ms    the same with 16 ms held before every reply (--reply-latency 16), as a
#                USB-serial adapter at its default latency timer does
#   push+1ms     the same with 1 ms, as such an adapter does once its driver has granted
#                the low latency that the tool asks for at every open
#   read-back    the flash read back into a file
#   usb-push     the same full firmware update over USB HID (IBM-USB)
#
# Wire time: serial bytes at the character time the trace's "line:" events give (start,
# data, parity and stop bits at the client's baud rate); a USB HID report takes one 1 ms
# frame of a full-speed interrupt endpoint. Waits: the fixed pauses of the scenario's
# path through the tool (listed in the table), which no line can make shorter.
# Nothing here is a pass/fail check; `make check` does not run it.
set -euo pipefail

source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-build}" && pwd)"
runs="${2:-3}"
bin="$build/bin"
standin="$build/hid-standin"
root="$build/bench"
com=7

for program in QLXKVFlash qlxkv-scanner-sim; do
  if [[ ! -x "$bin/$program" ]]; then
    echo "run-bench: $bin/$program is missing; build first (make build)" >&2
    exit 1
  fi
done
rm -rf "$root"
mkdir -p "$root"
"$bin/qlxkv-scanner-sim" --make-image "$root/3100200.bin"

sim_pid=""
stop_scanner() {
  if [[ -n "$sim_pid" ]]; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=""
  fi
}
trap stop_scanner EXIT

# One run of a scenario in a folder of its own; prints the tool's wall time in seconds.
# $1 folder, $2 INI edits (sed script), then the simulator's extra options.
run_once() {
  local dir="$1" edits="$2"
  shift 2
  mkdir -p "$dir/work" "$dir/prefix/dosdevices"
  cp "$source_dir/data/kvmsgs.xml" "$source_dir/data/kvmsgs.xsd" "$root/3100200.bin" "$dir/work/"
  sed -e "s/^COMPORT=.*/COMPORT=$com/" -e "$edits" "$source_dir/data/qlxflash.ini" > "$dir/work/qlxflash.ini"
  printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\n"\\\\Device\\\\Bench0"="COM%d"\n\n' \
    "$com" > "$dir/prefix/system.reg"
  "$bin/qlxkv-scanner-sim" --com "$com" --prefix "$dir/prefix" --trace "$dir/trace.txt" \
    --ready-file "$dir/ready" "$@" >/dev/null &
  sim_pid=$!
  for _ in $(seq 100); do
    [[ -e "$dir/ready" ]] && break
    sleep 0.1
  done
  [[ -e "$dir/ready" ]] || { echo "run-bench: the simulated scanner did not come up" >&2; exit 1; }
  local start end status=0
  start=$(date +%s.%N)
  (cd "$dir/work" && QLXKV_PREFIX="$dir/prefix" LD_LIBRARY_PATH="$standin${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
     "$bin/QLXKVFlash" > "$dir/console.txt" 2>&1) || status=$?
  end=$(date +%s.%N)
  stop_scanner
  if [[ $status -ne 0 ]]; then
    echo "run-bench: QLXKVFlash ended with $status in $dir (see console.txt and the log there)" >&2
    exit 1
  fi
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", e - s }'
}

# Wire time in seconds of every byte in a serial trace, at the line's character time.
serial_wire() {
  awk '
    $2 == "#" && $3 == "line:" { character = $6 / $4 }
    ($2 == "<" || $2 == ">") { for (i = 3; i <= NF && $i ~ /^[0-9A-F][0-9A-F]$/; i++) bytes += character }
    END { printf "%.3f\n", bytes }' "$1"
}

# Wire time of a USB HID trace: one 1 ms frame per report, each way.
usb_wire() {
  awk '$2 == "<" || $2 == ">" { n++ } END { printf "%.3f\n", n / 1000 }' "$1"
}

# min and median of the numbers on stdin
min_median() {
  sort -g | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
                                      printf "%s %s\n", v[1], m }'
}

full_push='s/^PUSHFILENAME=firmware00.bin,N/PUSHFILENAME=3100200.bin,Y/; s/^FLASHOVERRIDE=N/FLASHOVERRIDE=Y/; s/^SECTIONOVERRIDE=N/SECTIONOVERRIDE=Y/'
read_back='s/^PULLFILENAME=pullFlash.bin,N/PULLFILENAME=pullFlash.bin,Y/'
usb="$full_push"'; s/^PORTTYPE=.*/PORTTYPE=IBM-USB/; s/^FLASHMODEWAIT=.*/FLASHMODEWAIT=10/; s/^\[USB\]/[USB]\nMODEL=K7A1/'

# name | INI edits | wire counter | mandated waits in seconds | what they are | simulator options
scenarios=(
  "push|$full_push|serial_wire|6|settle 3 s, refusal 3 s|--pace"
  "push+16ms|$full_push|serial_wire|6|settle 3 s, refusal 3 s|--pace --reply-latency 16"
  "push+1ms|$full_push|serial_wire|6|settle 3 s, refusal 3 s|--pace --reply-latency 1"
  "read-back|$read_back|serial_wire|6|settle 3 s, refusal 3 s|--pace"
  "usb-push|$usb|usb_wire|3|refusal 3 s|--hid --pace"
)

echo "QLXKVFlash bench: $runs runs per scenario; load average before: $(cut -d" " -f1-3 /proc/loadavg)"
printf '%-10s %9s %9s %8s %7s  %-22s %7s %7s\n' scenario "wall min" "wall med" wire waits "(waits)" "r min" "r med"
for entry in "${scenarios[@]}"; do
  IFS='|' read -r name edits counter waits why options <<< "$entry"
  walls=() ratios=() wire=""
  for run in $(seq "$runs"); do
    dir="$root/$name/$run"
    # shellcheck disable=SC2086
    wall=$(run_once "$dir" "$edits" $options)
    wire=$($counter "$dir/trace.txt")
    walls+=("$wall")
    ratios+=("$(awk -v w="$wall" -v l="$wire" -v p="$waits" 'BEGIN { printf "%.4f\n", w / (l + p) }')")
  done
  read -r wall_min wall_med < <(printf '%s\n' "${walls[@]}" | min_median)
  read -r ratio_min ratio_med < <(printf '%s\n' "${ratios[@]}" | min_median)
  printf '%-10s %8.3fs %8.3fs %7.3fs %6.1fs  %-22s %7.4f %7.4f\n' \
    "$name" "$wall_min" "$wall_med" "$wire" "$waits" "$why" "$ratio_min" "$ratio_med"
done
echo "load average after: $(cut -d" " -f1-3 /proc/loadavg); runs kept in $root"
