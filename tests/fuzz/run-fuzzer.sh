#!/bin/sh
# Runs one fuzz target of a build configured with -DQLXKV_BUILD_FUZZERS=ON:
#   tests/fuzz/run-fuzzer.sh BUILD NAME [SECONDS] [extra libFuzzer options...]
# The fuzzer grows a working corpus in BUILD/fuzz/NAME/corpus, starting from the committed
# seeds (tests/fuzz/corpus/NAME, which it only reads); crashers land in
# BUILD/fuzz/NAME/artifacts. Minimize one with
#   BUILD/bin/fuzz_NAME -minimize_crash=1 -runs=10000 CRASHER
# and commit it to tests/fuzz/corpus/NAME with the fix, so `make check` replays it.
set -eu
# The targets write their inputs to files, and the image and INI writers flush them to the
# disk: a memory-backed temporary folder keeps that from setting the pace.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  TMPDIR=/dev/shm
  export TMPDIR
fi
build=$(cd "$1" && pwd)
name=$2
seconds=${3:-600}
shift 2
[ $# -gt 0 ] && shift
here=$(cd "$(dirname "$0")" && pwd)
work=$build/fuzz/$name
mkdir -p "$work/corpus" "$work/artifacts"
case $name in
  releaseone) maxlen=256 ;;
  format|privateprofile|hidreport) maxlen=4096 ;;
  *) maxlen=8192 ;;
esac
exec "$build/bin/fuzz_$name" -max_total_time="$seconds" -max_len="$maxlen" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$@" "$work/corpus" "$here/corpus/$name"
