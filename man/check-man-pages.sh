#!/bin/sh
# Each manual page renders without a warning of man or groff and has a NAME line that
# lexgrog (and so the whatis database) can read.
set -u
failed=0
for page in "$@"; do
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    if [ -n "$warnings" ]; then
        echo "$page: $warnings"
        failed=1
    fi
    if ! lexgrog "$page" >/dev/null 2>&1; then
        echo "$page: lexgrog finds no NAME line"
        failed=1
    fi
done
[ $failed -eq 0 ] && echo "$# pages render cleanly"
exit $failed
