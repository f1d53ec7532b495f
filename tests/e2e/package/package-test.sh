#!/bin/sh
# The Debian packages as a technician gets them: built with CPack from this build, checked
# by lintian (no errors), unpacked with dpkg-deb -x into a scratch root, and used from there
# by a normal run: QLXKVFlash -h in a folder that holds only qlxflash.ini finds the unpacked
# catalogue, and the unpacked QLXKVFlash queries the unpacked simulated scanner. Nothing of
# the build folder may be reached: the programs find their libraries through their RPATH.
#
#   package-test.sh BUILD_DIR
set -eu

build=$(cd "$1" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/qlxkv-package.XXXXXX")
sim_pid=
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
    echo "package-test: $*" >&2
    exit 1
}

# ---- Build and check the packages ---------------------------------------------------------
(cd "$build" && cpack -G DEB -B "$scratch/debs" >"$scratch/cpack.log" 2>&1) || {
    cat "$scratch/cpack.log"
    fail "cpack failed"
}
set -- "$scratch"/debs/*.deb
[ $# -ge 1 ] && [ -e "$1" ] || fail "cpack made no package"
for deb in "$@"; do echo "built $(basename "$deb")"; done
if command -v lintian >/dev/null; then
    lintian --tag-display-limit 0 "$@" >"$scratch/lintian.txt" 2>&1 || true
    cat "$scratch/lintian.txt"
    grep -q '^E: ' "$scratch/lintian.txt" && fail "lintian reports errors"
fi

root="$scratch/root"
for deb in "$@"; do dpkg-deb -x "$deb" "$root"; done
usr="$root/usr"
unset LD_LIBRARY_PATH

# ---- The unpacked programs resolve their libraries inside the unpacked tree --------------
ldd "$usr/bin/QLXKVFlash" | grep -q "libQLXKVScanner.so.3 => $usr/" ||
    fail "QLXKVFlash does not find its engine in the unpacked tree: $(ldd "$usr/bin/QLXKVFlash")"
ldd "$usr/bin/QLXKVFlash" | grep -q "$build" && fail "QLXKVFlash reaches into the build folder"

# ---- Every program answers --help and --version; a wrong option is a usage error (2) ------
for program in qlxkv-comports qlxkv-imageinfo qlxkv-regsvr qlxkv-scanner-sim KestrovaFlashTool; do
    [ -x "$usr/bin/$program" ] || continue
    "$usr/bin/$program" --help >/dev/null || fail "$program --help exits $?"
    "$usr/bin/$program" --version | grep -q "3\." || fail "$program --version"
    status=0
    QT_QPA_PLATFORM=offscreen "$usr/bin/$program" --no-such-option >/dev/null 2>"$scratch/usage.txt" || status=$?
    [ $status -eq 2 ] && [ -s "$scratch/usage.txt" ] || fail "$program --no-such-option exits $status"
done

# ---- -h from a folder that holds only qlxflash.ini -----------------------------------------
job="$scratch/job"
export QLXKV_PREFIX="$scratch/prefix"
mkdir -p "$job" "$QLXKV_PREFIX"
com=9
sed -e "s/^COMPORT=.*/COMPORT=$com/" "$usr/share/qlxkv/qlxflash.ini" >"$job/qlxflash.ini"
(cd "$job" && "$usr/bin/QLXKVFlash" -h >"$scratch/help.txt" 2>&1) || fail "QLXKVFlash -h exits $?"
grep -q "qlxflash.ini read successfully" "$scratch/help.txt" || fail "no INI load in: $(cat "$scratch/help.txt")"
catalogue=$(cd "$usr/share/qlxkv" && pwd -P)/kvmsgs.xml
grep -q "Message catalogue: $catalogue" "$job"/*.log || fail "the log does not name $catalogue"
echo "QLXKVFlash -h: exit 0, catalogue $catalogue"

# ---- A query run against the unpacked simulated scanner ------------------------------------
printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\n"\\\\Device\\\\Pkg0"="COM%d"\n\n' "$com" \
    >"$QLXKV_PREFIX/system.reg"
"$usr/bin/qlxkv-scanner-sim" --com "$com" --prefix "$QLXKV_PREFIX" --ready-file "$scratch/ready" \
    --lifetime 120 >/dev/null 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
    [ -e "$scratch/ready" ] && break
    sleep 0.1
done
[ -e "$scratch/ready" ] || fail "the simulated scanner did not come up"
status=0
(cd "$job" && QLXKV_SLEEP_SCALE=5 "$usr/bin/QLXKVFlash" -f >"$scratch/query.txt" 2>&1) || status=$?
cat "$scratch/query.txt"
[ $status -eq 0 ] || fail "QLXKVFlash -f exits $status"
grep -q "3100200" "$scratch/query.txt" || fail "the firmware number is not shown"
echo "package test passed"
