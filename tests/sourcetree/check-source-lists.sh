#!/bin/sh
# Every C++ source file of the tree is named in the CMakeLists.txt of its own folder or of a
# folder above it: the source lists are written out by hand, and a file that none of them
# names would silently not be built (a test file that never runs, above all).
# Usage: check-source-lists.sh <source root>. Prints each file no list names; exits 1 on any.
set -u
root=${1:?usage: check-source-lists.sh <source root>}
cd "$root" || exit 2
status=0
for file in $(find maker platform ports engine launcher eventlog gui tools tests -name '*.cpp' \
                   -not -path 'tests/fuzz/*' | sort); do
    name=$(basename "$file")
    dir=$(dirname "$file")
    listed=no
    while [ "$dir" != "." ]; do
        if [ -f "$dir/CMakeLists.txt" ] && grep -Eq "(^|[[:space:]/(])$name([[:space:])]|\$)" "$dir/CMakeLists.txt"; then
            listed=yes
            break
        fi
        dir=$(dirname "$dir")
    done
    if [ $listed = no ]; then
        echo "$file: no CMakeLists.txt names it"
        status=1
    fi
done
exit $status
