#!/usr/bin/env bash
# The lint's cache of clang-tidy verdicts, on a project of four files: a clean verdict is kept and a file whose
# verdict is kept is not checked again, nor preprocessed; a change to a header checks again exactly the files that
# include it; so does a header added in front of the one they include; a file with a finding is checked on every run;
# a NOLINT marker taken out is a change.
# usage: tidy_cache_test.sh <scripts/tidy.sh>
set -euo pipefail
tidy=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
command -v clang-tidy >/dev/null || { echo "clang-tidy is not installed (./dev lint installs it)"; exit 77; }
command -v jq >/dev/null || { echo "jq is not installed (./dev lint installs it)"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/project/src/local" "$work/bin" "$work/cache"
cd "$work/project"
cat >.clang-tidy <<'TEXT'
Checks: '-*,misc-redundant-expression'
WarningsAsErrors: '*'
TEXT
echo 'inline int twice(int x) { return 2 * x; }' >src/shared.h
printf '#include <shared.h>\nint a(int x) { return twice(x); }\n' >src/a.cpp
printf '#include <shared.h>\nint b(int x) { return twice(x) + 1; }\n' >src/b.cpp
printf 'int c(int x) { return x == x; }  // NOLINT\n' >src/c.cpp
printf 'int d(int x) { return x == x; }\n' >src/d.cpp
for file in a b c d; do
    jq -n --arg dir "$PWD" --arg file "$PWD/src/$file.cpp" \
        '{directory: $dir, file: $file, command: ("c++ -std=c++20 -Isrc/local -Isrc -o " + $file + ".o -c " + $file)}'
done | jq -s . >compile_commands.json

# clang-tidy itself, with each file it is given written down.
cat >"$work/bin/clang-tidy" <<TEXT
#!/bin/sh
for arg; do case \$arg in *.cpp) echo "\${arg#src/}" >>"$work/checked" ;; esac; done
exec $(command -v clang-tidy) "\$@"
TEXT
# The compiler, with each file that it preprocesses written down.
cat >"$work/bin/c++" <<TEXT
#!/bin/sh
for arg; do case \$arg in *.cpp) echo "\${arg##*/}" >>"$work/preprocessed" ;; esac; done
exec $(command -v c++) "\$@"
TEXT
chmod +x "$work/bin/clang-tidy" "$work/bin/c++"

failures=0
# lint <files checked, in order> <expected status> <files preprocessed, in order>
lint() {
    : >"$work/checked"
    : >"$work/preprocessed"
    local status=0
    PATH=$work/bin:$PATH ZEPHYN_CACHE=$work/cache "$tidy" . src/a.cpp src/b.cpp src/c.cpp src/d.cpp \
        >"$work/output" 2>&1 || status=$?
    local checked preprocessed
    checked=$(sort "$work/checked" | tr '\n' ' ')
    preprocessed=$(sort "$work/preprocessed" | tr '\n' ' ')
    if [ "$checked" != "$1" ] || [ "$status" != "$2" ] || [ "$preprocessed" != "$3" ]; then
        echo "after $step: checked '$checked' with status $status, preprocessed '$preprocessed';" \
            "expected '$1' with status $2, preprocessed '$3'"
        cat "$work/output"
        failures=$((failures + 1))
    fi
}

step="a first run" lint "a.cpp b.cpp c.cpp d.cpp " 1 "a.cpp b.cpp c.cpp d.cpp "
grep -q "d.cpp:1:.*redundant" "$work/output" || { echo "the finding was not shown"; failures=$((failures + 1)); }
step="an unchanged tree" lint "d.cpp " 1 "d.cpp "
echo 'inline int twice(int x) { return x + x; }' >src/shared.h
step="a change to the shared header" lint "a.cpp b.cpp d.cpp " 1 "a.cpp b.cpp d.cpp "
echo 'inline int twice(int x) { return x * 2; }' >src/local/shared.h
step="a header found before the shared one" lint "a.cpp b.cpp d.cpp " 1 "a.cpp b.cpp c.cpp d.cpp "
printf 'int c(int x) { return x == x; }\n' >src/c.cpp
step="a NOLINT marker taken out" lint "c.cpp d.cpp " 1 "c.cpp d.cpp "
printf 'int c(int x) { return x; }\n' >src/c.cpp
printf 'int d(int x) { return x; }\n' >src/d.cpp
step="both findings mended" lint "c.cpp d.cpp " 0 "c.cpp d.cpp "
step="a clean tree" lint "" 0 ""
[ "$failures" = 0 ]
