#!/bin/bash
# The bash completion offers each program's options: the console program's fixed ones, and
# the long options that the tools' own --help lists (so it follows the programs as they grow).
#
#   check-bash-completion.sh COMPLETION_FILE BIN_DIR
set -u
. "$1"
PATH="$2:$PATH"
failed=0

# complete WORD... : the candidates for the last word.
complete_words() {
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    _qlxkv_complete
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}
expect() {
    local got
    got=$(complete_words "${@:2}")
    if [[ " $got " != *" $1 "* ]]; then
        echo "completing '${*:2}': expected $1 among: $got"
        failed=1
    fi
}

expect "-f" QLXKVFlash -
expect "-v" QLXKVFlash -
expect "-g" QLXKVFlash -v -
got=$(complete_words QLXKVFlash -v -g -)
[[ -z ${got// /} ]] || { echo "QLXKVFlash: nothing after -g"; failed=1; }
expect "--reenumerate-on-switch" qlxkv-scanner-sim --re
expect "--version" qlxkv-scanner-sim --v
expect "off" qlxkv-scanner-sim --bcc o
expect "--unregister" qlxkv-regsvr --un
expect "--help" qlxkv-comports --h
expect "--version" qlxkv-imageinfo --
[[ $failed -eq 0 ]] && echo "bash completion offers the options"
exit $failed
