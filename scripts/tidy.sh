#!/usr/bin/env bash
# clang-tidy over the given sources, with each clean verdict kept outside the checkout, beside the Windows SDK, so
# that a file checked clean before is not checked again.
#
# usage: scripts/tidy.sh <build folder> <source>...     (from the top of the checkout, which the sources are under)
#
# A verdict's key is a hash of all that clang-tidy reads for the file: its translation unit preprocessed with its own
# compile command (comments kept, for the NOLINT markers), that command, the .clang-tidy files of its folder and of
# those above it, and clang-tidy's version and arguments. The checkout's own folder is written out of the key, so a
# fresh clone finds the verdicts of an earlier one. Only a clean verdict is kept: a file with findings is checked on
# every run, and so is one whose translation unit could not be preprocessed.
#
# Preprocessing a unit that includes Qt costs seconds, so a clean verdict also keeps a manifest: every file that the
# preprocessor read for the unit, with its hash. A manifest is found by the same key without the unit (the source's
# own hash in its place) and by the list of the checkout's headers, so that a header added where it could be found
# first makes the preprocessor decide again. When every file of the manifest is as it was, so is the unit, and the
# verdict stands without preprocessing; otherwise the unit is preprocessed and looked up as above.
set -euo pipefail
source "$(dirname "$0")/common.sh"

TIDY_ARGS=(--quiet --extra-arg=-Wno-unknown-warning-option)
VERDICTS=$CACHE/clang-tidy
MANIFESTS=$VERDICTS/manifests

# The compile command as an argument list that writes the preprocessed unit to standard output and the files it read
# to the given dependency file: no object and no compiler launcher.
preprocess_command() {
    local command=$1 depfile=$2 skip=0 arg
    local -a args out=()
    eval "args=($command)"
    [[ ${args[0]} != *ccache ]] || args=("${args[@]:1}")
    for arg in "${args[@]}"; do
        if [ "$skip" = 1 ]; then skip=0; continue; fi
        case $arg in
            -o | -MF | -MT | -MQ) skip=1 ;;
            -c | -MD | -MMD) ;;
            *) out+=("$arg") ;;
        esac
    done
    printf '%s\0' "${out[@]}" -E -C -MD -MF "$depfile" -MT unit -o -
}

# The .clang-tidy files that clang-tidy may read for a file: its folder's and those above it, up to the top.
configs() {
    local folder
    folder=$(dirname "$1")
    while :; do
        [ ! -e "$folder/.clang-tidy" ] || { echo "$folder/.clang-tidy" && cat "$folder/.clang-tidy"; }
        [ "$folder" != . ] || break
        folder=$(dirname "$folder")
    done
}

# The files named in a dependency file, one per line.
dependencies() {
    sed -e 's/^unit://' -e 's/\\$//' "$1" | tr ' ' '\n' | grep -v '^$' | sort -u
}

# The checkout's headers: the files of git's tree and those that it would add, or outside git every one.
headers() {
    git ls-files --cached --others --exclude-standard -- '*.h' '*.hpp' 2>/dev/null ||
        find . -type f \( -name '*.h' -o -name '*.hpp' \)
}

# One file: its verdict from the cache, or clang-tidy's. Prints "<outcome> <file>" on the results' descriptor.
check_one() {
    local file=$1 top=$PWD entry directory command manifest= key= depfile
    entry=$(grep -m1 -F "$top/$file"$'\t' "$TIDY_COMMANDS") || true
    directory=$(cut -f2 <<<"$entry")
    command=$(cut -f3- <<<"$entry")
    depfile=$(mktemp)
    trap 'rm -f "$depfile"' RETURN
    if [ -n "$entry" ]; then
        manifest=$MANIFESTS/$({
            printf '%s\n' "$TIDY_BASE_KEY" "$TIDY_HEADERS_KEY" "$file" "$command"
            configs "$file"
            sha256sum <"$file"
        } | sed "s|$top|@ROOT@|g" | sha256sum | cut -d' ' -f1)
        if [ -e "$manifest" ] &&
            (cd "$directory" && sed "s|@ROOT@|$top|g" "$manifest" | sha256sum --check --status 2>/dev/null); then
            echo "cached $file" >&3
            return 0
        fi
        key=$( (
            set -o pipefail
            {
                printf '%s\n' "$TIDY_BASE_KEY" "$file" "$command"
                configs "$file"
                cd "$directory" && preprocess_command "$command" "$depfile" | xargs -0 sh -c '"$@" 2>/dev/null' sh
            } | sed "s|$top|@ROOT@|g" | sha256sum | cut -d' ' -f1
        )) || key=
    fi
    local outcome
    if [ -n "$key" ] && [ -e "$VERDICTS/$key" ]; then
        outcome=cached
    else
        local output status=0
        output=$(clang-tidy -p "$TIDY_BUILD" "${TIDY_ARGS[@]}" "$file" 2>&1) || status=$?
        output=$(grep -v ' generated\.$' <<<"$output" || true)
        [ -z "$output" ] || printf '%s\n' "$output"
        if [ "$status" != 0 ]; then
            echo "findings $file" >&3
            return 0
        fi
        outcome=checked
        if [ -n "$key" ]; then
            mkdir -p "$VERDICTS"
            : >"$VERDICTS/$key"
        fi
    fi
    if [ -n "$key" ] && [ -s "$depfile" ]; then
        mkdir -p "$MANIFESTS"
        local written
        written=$(mktemp "$manifest.XXXXXX")
        if (cd "$directory" && dependencies "$depfile" | xargs -d '\n' sha256sum) | sed "s|$top|@ROOT@|g" >"$written"; then
            mv "$written" "$manifest"
        else
            rm -f "$written"
        fi
    fi
    echo "$outcome $file" >&3
}

main() {
    local build=$1
    shift
    [ $# -gt 0 ] || return 0
    TIDY_BUILD=$build
    TIDY_COMMANDS=$(mktemp)
    RESULTS=$(mktemp)
    trap 'rm -f "$TIDY_COMMANDS" "$RESULTS"' EXIT
    jq -r '.[] | [.file, .directory, .command] | @tsv' "$build/compile_commands.json" >"$TIDY_COMMANDS"
    TIDY_BASE_KEY=$({ clang-tidy --version && printf '%s\n' "${TIDY_ARGS[@]}"; } | sha256sum | cut -d' ' -f1)
    TIDY_HEADERS_KEY=$(headers | LC_ALL=C sort | sha256sum | cut -d' ' -f1)
    export TIDY_BUILD TIDY_COMMANDS TIDY_BASE_KEY TIDY_HEADERS_KEY

    local status=0
    printf '%s\n' "$@" | xargs -r -P "$JOBS" -I{} sh -c '"$0" --one "$1" 3>>"$2"' "$0" {} "$RESULTS" || status=$?
    local checked cached findings
    checked=$(grep -c '^checked ' "$RESULTS" || true)
    cached=$(grep -c '^cached ' "$RESULTS" || true)
    findings=$(grep -c '^findings ' "$RESULTS" || true)
    say "clang-tidy: $# file(s): $cached clean in the cache, $checked checked clean, $findings with findings"
    [ "$findings" = 0 ] && [ "$status" = 0 ]
}

if [ "${1:-}" = --one ]; then
    check_one "$2"
else
    main "$@"
fi
