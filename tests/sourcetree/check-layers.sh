#!/bin/sh
# The include rules of the source tree, checked over the sources themselves:
#   - layers only point down: maker/ includes nothing of the project, platform/ only maker/,
#     ports/ only platform/ and maker/ (never engine/);
#   - no cycle between folders (engine/config and engine/util are folders of their own);
#   - POSIX system headers only in platform/ and tools/ (and tests/), apart from the files
#     of KNOWN_POSIX_USERS below, each one a debt to route through a platform module.
# Usage: check-layers.sh <source root>. Prints every broken rule and exits 1 on any.
set -u
root=${1:?usage: check-layers.sh <source root>}
cd "$root" || exit 2

# The folders whose sources follow the rules (tests/ may reach anything).
folders="maker platform ports engine launcher eventlog gui tools"
# Which top-level folders each layer may include from (besides itself).
allowed() {
    case $1 in
        maker/*) echo "" ;;
        platform/*) echo "maker platform" ;;
        ports/*) echo "maker platform ports" ;;
        *) echo "*" ;;
    esac
}
KNOWN_POSIX_USERS="
"
POSIX_HEADERS='unistd|fcntl|termios|dirent|poll|dlfcn|pthread|semaphore|sched|pwd|grp|spawn|signal|glob|fnmatch|syslog|sys/[a-z_]+'

status=0
edges=$(mktemp)
trap 'rm -f "$edges"' EXIT

sources=$(find $folders -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.def' \) | sort)
for file in $sources; do
    from=$(dirname "$file")
    may=$(allowed "$file")
    # Quoted includes that name a project folder: "engine/util/Crc.h" and the like.
    for target in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file"); do
        top=${target%%/*}
        case " $folders " in *" $top "*) ;; *) continue ;; esac
        to=$(dirname "$target")
        if [ "$may" != "*" ]; then
            case " $may " in
                *" $top "*) ;;
                *) echo "$file: includes $target: ${file%%/*}/ may not include from $top/"; status=1 ;;
            esac
        fi
        [ "$from" != "$to" ] && echo "$from $to" >> "$edges"
    done
    if grep -Eq "^[[:space:]]*#[[:space:]]*include[[:space:]]*<($POSIX_HEADERS)\.h>" "$file"; then
        case $file in
            platform/*|tools/*) ;;
            *)
                case "$KNOWN_POSIX_USERS" in
                    *"
$file
"*) ;;
                    *) echo "$file: includes a POSIX header outside platform/ and tools/"; status=1 ;;
                esac ;;
        esac
    fi
done

# tsort names a loop on standard error and fails when the folder graph has one.
if ! sort -u "$edges" | tsort > /dev/null 2> "$edges.loop"; then
    echo "folders include each other in a loop:"
    grep -v 'input contains a loop' "$edges.loop" | sed 's/^tsort: /    /'
    status=1
fi
rm -f "$edges.loop"

# An entry of KNOWN_POSIX_USERS that no longer needs to be there is removed, so the list
# only ever shrinks.
for file in $KNOWN_POSIX_USERS; do
    if [ -f "$file" ] && ! grep -Eq "^[[:space:]]*#[[:space:]]*include[[:space:]]*<($POSIX_HEADERS)\.h>" "$file"; then
        echo "$file: no longer includes a POSIX header: take it off KNOWN_POSIX_USERS"
        status=1
    fi
done
exit $status
