#!/bin/sh
# The platform layer is a static library linked into each shared library that needs it; none
# of them may export its functions or data (nm -D): the libraries' interfaces are the
# classes of the engine and the ports, and each keeps its own copy of the platform to itself.
# Weak symbols (inline functions and template instances the library's own code emits) are
# the library's, not the platform's, and are let through.
# Usage: check-exports.sh <shared library>... Prints every exported platform symbol.
set -u
status=0
for library in "$@"; do
    exported=$(nm -DC --defined-only "$library" | awk '$2 ~ /^[TDBR]$/' | grep ' platform::')
    if [ -n "$exported" ]; then
        echo "$library exports the platform layer:"
        echo "$exported" | sed 's/^/    /'
        status=1
    fi
done
exit $status
