#!/usr/bin/env bash
# The example rollout of contrib/ansible run for real against three simulated scanners on
# this machine: three inventory hosts (connection local), each with its own QLXKV_PREFIX and
# COM number, the programs of this build. Scanner 3 refuses every erase. In order:
#   --check             every scanner would change, none is switched, erased or written;
#   the rollout         shop1 and shop2 changed, shop3 failed with its full code and
#                       description; shop2's flash and EEPROM pulled first and fetched;
#   the rollout again   nothing changed; the updated scanners are only asked, not touched.
# At the end the flashed simulators' memory must equal the image, the refusing one's not.
#
#   rollout-test.sh SOURCE BUILD        exit 77 (skipped) without ansible-playbook
set -euo pipefail

source_dir="$(cd "$1" && pwd)"
build="$(cd "$2" && pwd)"
bin="$build/bin"
root="$build/ansible-e2e"

if ! command -v ansible-playbook >/dev/null 2>&1; then
  echo "SKIPPED: ansible-playbook is not installed (Debian package ansible-core; make check installs it)"
  exit 77
fi

rm -rf "$root"
mkdir -p "$root"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

sims=()
stop_scanners() {
  for pid in "${sims[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${sims[@]}"; do wait "$pid" 2>/dev/null || true; done
  sims=()
}
finish() {
  stop_scanners
  if ((failures > 0)); then echo "kept for inspection: $root"; fi
}
trap finish EXIT

# --- Image and scanners -----------------------------------------------------------------

"$bin/qlxkv-scanner-sim" --make-image "$root/base.bin"
"$bin/qlxkv-demo-image" "$root/base.bin" "$root/3100201.bin" 0 2 >/dev/null

hosts=(shop1 shop2 shop3)
declare -A com=([shop1]=5 [shop2]=6 [shop3]=7)
declare -A faults=([shop1]="" [shop2]="" [shop3]="--refuse erase:*:04")

for host in "${hosts[@]}"; do
  dir="$root/$host"
  mkdir -p "$dir/prefix/dosdevices" "$dir/dump"
  # Discovery sees only the host's own scanner, so a failing run never wanders to
  # another host's port.
  printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\n"\\\\Device\\\\Shop0"="COM%d"\n\n' \
    "${com[$host]}" > "$dir/prefix/system.reg"
  # shellcheck disable=SC2086  # the fault options are words
  "$bin/qlxkv-scanner-sim" --com "${com[$host]}" --prefix "$dir/prefix" --image "$root/base.bin" \
    --updated-part-number 497-3100201 ${faults[$host]} --trace "$dir/trace.txt" \
    --ready-file "$dir/ready" --dump-image "$dir/flash.bin" --dump-dir "$dir/dump" >/dev/null &
  sims+=($!)
done
for host in "${hosts[@]}"; do
  for _ in $(seq 100); do [[ -e "$root/$host/ready" ]] && break; sleep 0.1; done
  [[ -e "$root/$host/ready" ]] || { fail "the simulated scanner of $host did not come up"; exit 1; }
done

cat > "$root/inventory.yml" <<EOF
shop_pcs:
  vars:
    ansible_connection: local
    ansible_python_interpreter: "{{ ansible_playbook_python }}"
    qlxkv_flash_packages: []
    qlxkv_flash_bin_dir: $bin
    qlxkv_flash_share_dir: $source_dir/data
    qlxkv_flash_image: $root/3100201.bin
    qlxkv_flash_fetch_dir: $root/pulled
    qlxkv_flash_environment: {QLXKV_SLEEP_SCALE: 5}
  hosts:
    shop1:
      qlxkv_flash_work_dir: $root/shop1/work
      qlxkv_flash_prefix: $root/shop1/prefix
      qlxkv_flash_scanners: [{name: lane1, com_port: ${com[shop1]}}]
    shop2:
      qlxkv_flash_work_dir: $root/shop2/work
      qlxkv_flash_prefix: $root/shop2/prefix
      qlxkv_flash_scanners: [{name: lane1, com_port: ${com[shop2]}, pull_flash: true, pull_eeprom: true}]
    shop3:
      qlxkv_flash_work_dir: $root/shop3/work
      qlxkv_flash_prefix: $root/shop3/prefix
      qlxkv_flash_scanners: [{name: lane1, com_port: ${com[shop3]}}]
EOF

# --- Helpers ----------------------------------------------------------------------------

# Requests that change a scanner (flash mode, erase, write, reset) in its trace after a
# byte offset.
writes_since() {
  tail -c +"$(($2 + 1))" "$1" |
    awk '$2 == "<" && ($NF == "switch" || $NF == "erase" || $NF == "download" || $NF == "update" || $NF == "reset")' |
    wc -l
}
trace_size() { stat -c %s "$root/$1/trace.txt"; }

playbook() {
  local name="$1"
  shift
  echo "== ansible-playbook $*"
  set +e
  ANSIBLE_CONFIG="$source_dir/contrib/ansible/ansible.cfg" ANSIBLE_NOCOLOR=1 ANSIBLE_FORCE_COLOR=0 \
    ansible-playbook -i "$root/inventory.yml" "$source_dir/contrib/ansible/rollout.yml" "$@" \
    > "$root/$name.out" 2>&1
  status=$?
  set -e
  cat "$root/$name.out"
}

# The summary line of a host: "host lane1 serial before after result..."
expect_summary() {
  local name="$1" host="$2" pattern="$3"
  grep -Eq "^$host +lane1 +05-12345678 +$pattern\$" "$root/$name.out" ||
    fail "$name: summary of $host does not match '$pattern'"
}

# PLAY RECAP counters of a host: "changed=N" and the like.
recap() { grep -E "^$2 +:" "$root/$1.out" | grep -Eo "$3=[0-9]+" | cut -d= -f2; }

# --- 1. --check: what would change, nothing flashed -------------------------------------

declare -A mark
for host in "${hosts[@]}"; do mark[$host]=$(trace_size "$host"); done
playbook check --check
((status == 0)) || fail "check: ansible-playbook exit status $status"
for host in "${hosts[@]}"; do
  expect_summary check "$host" "3100200 +3100200 +would change"
  n=$(writes_since "$root/$host/trace.txt" "${mark[$host]}")
  ((n == 0)) || fail "check: $host's scanner received $n flash-mode or write requests"
done

# --- 2. The rollout ---------------------------------------------------------------------

playbook rollout
((status != 0)) || fail "rollout: ansible-playbook succeeded although shop3 failed"
expect_summary rollout shop1 "3100200 +3100201 +changed \(sections 0,2,4\)"
expect_summary rollout shop2 "3100200 +3100201 +changed \(sections 0,2,4\)"
expect_summary rollout shop3 \
  "3100200 +3100200 +failed code 37: The scanner refused to erase a flash section or reported that the erase failed, or the link was not open"
grep -q "scanners: changed=2, failed=1" "$root/rollout.out" || fail "rollout: totals are not two changed, one failed"
[[ "$(recap rollout shop3 failed)" == 1 ]] || fail "rollout: shop3 is not failed in the recap"
for host in shop1 shop2; do
  [[ "$(recap rollout "$host" failed)" == 0 ]] || fail "rollout: $host failed in the recap"
done
pulled_flash=("$root"/pulled/shop2-05-12345678-flash-*.bin)
pulled_eeprom=("$root"/pulled/shop2-05-12345678-eeprom-*.bin)
[[ -f "${pulled_flash[0]}" ]] && cmp -s "${pulled_flash[0]}" "$root/base.bin" ||
  fail "rollout: shop2's flash was not pulled before the push and fetched as it was"
[[ -f "${pulled_eeprom[0]}" ]] || fail "rollout: shop2's EEPROM was not pulled and fetched"
[[ $(ls "$root/pulled" | wc -l) == 2 ]] || fail "rollout: other files than shop2's two were fetched"

# --- 3. The rollout again: nothing to do ------------------------------------------------

for host in "${hosts[@]}"; do mark[$host]=$(trace_size "$host"); done
playbook again
for host in "${hosts[@]}"; do
  [[ "$(recap again "$host" changed)" == 0 ]] || fail "again: $host reports changed tasks"
done
for host in shop1 shop2; do
  expect_summary again "$host" "3100201 +3100201 +ok"
  n=$(writes_since "$root/$host/trace.txt" "${mark[$host]}")
  ((n == 0)) || fail "again: $host's scanner, already up to date, received $n flash-mode or write requests"
done
# The refusing scanner is still behind, so it is tried again and fails the same way.
expect_summary again shop3 "3100200 +3100200 +failed code 37: .*"
[[ $(ls "$root/pulled" | wc -l) == 2 ]] || fail "again: files were pulled although nothing was updated"

# --- Memory -----------------------------------------------------------------------------

stop_scanners
for host in shop1 shop2; do
  cmp -s "$root/$host/flash.bin" "$root/3100201.bin" || fail "$host's flash does not equal the image"
done
cmp -s "$root/shop3/flash.bin" "$root/base.bin" || fail "shop3's flash changed although it refused the update"
if [[ -f "${pulled_eeprom[0]}" ]]; then
  cmp -s -n 512 "${pulled_eeprom[0]}" "$root/shop2/dump/eeprom.bin" ||
    fail "shop2's pulled EEPROM differs from the scanner's"
fi

if ((failures > 0)); then
  echo "rollout test: $failures failure(s)"
  exit 1
fi
echo "rollout test: passed"
rm -rf "$root"
