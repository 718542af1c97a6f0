#!/usr/bin/env bash
# readme_test.sh BUILD_DIR
# Takes the README's section "A form on the toolkit" as printed: its C
# program, its build command, its CMakeLists.txt and its run, the command
# and the output shown after it. Installs BUILD_DIR into a temporary prefix,
# builds the program with the build command (pkg-config finding the prefix)
# and with the CMakeLists.txt (find_package finding it), runs each build as
# the README does, and fails unless each writes the output shown, byte for
# byte (its header lines end in CRLF, which the README does not show), exits
# with 0 and writes nothing to standard error, where an unconfined program
# would say so. Exits 77 (skipped) when a tool is missing.
set -uo pipefail
build=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$here/lib.sh"
skip_unless_installed cc:gcc pkg-config cmake

# block LANGUAGE: the first fenced block of LANGUAGE in the section.
section=$(awk '/^## / { inside = ($0 == "## A form on the toolkit") } inside' "$root/README.md")
block() {
    awk -v fence="\`\`\`$1" '$0 == fence { inside = 1; next } inside && /^```$/ { exit } inside' <<<"$section"
}
program=$(block c)
build_command=$(block sh)
cmake_lists=$(block cmake)
run=$(block console)
for part in program build_command cmake_lists run; do
    [ -n "${!part}" ] || { echo "FAIL: the README's form section has no $part"; exit 1; }
done
# The run: a command after "$ ", continued by lines ending in '\', then its
# output. The output's header lines, up to the empty line, end in CRLF.
command=$(awk 'NR == 1 { sub(/^\$ /, "") } { print } !/\\$/ { exit }' <<<"$run")
lines=$(wc -l <<<"$command")
tail -n +$((lines + 1)) <<<"$run" |
    awk 'headers && $0 == "" { headers = 0; printf "\r\n"; next }
         { printf "%s%s\n", $0, headers ? "\r" : "" }' headers=1 >"$scratch/expected"

cmake --install "$build" --prefix "$scratch/prefix" >"$scratch/install.log" || {
    cat "$scratch/install.log"
    exit 1
}
pc_dir=$(dirname "$(find "$scratch/prefix" -name cgi.pc)")

# run_as_printed DIR HOW: runs the README's command in DIR, where it built.
run_as_printed() {
    local dir=$1 how=$2 status
    (cd "$dir" && bash -c "$command" >"$scratch/output" 2>"$scratch/errors")
    status=$?
    if ! cmp -s "$scratch/expected" "$scratch/output"; then
        fail "built $how, the program does not answer as the README shows:"
        diff <(od -c "$scratch/expected") <(od -c "$scratch/output") | sed 's/^/    /'
    fi
    [ "$status" -eq 0 ] || fail "built $how, the program exits with $status"
    [ ! -s "$scratch/errors" ] || fail "built $how, the program writes to standard error: $(cat "$scratch/errors")"
}

mkdir "$scratch/pkg-config"
printf '%s\n' "$program" >"$scratch/pkg-config/greet.c"
if (cd "$scratch/pkg-config" && PKG_CONFIG_PATH=$pc_dir bash -e -c "$build_command") 2>"$scratch/build.log"; then
    run_as_printed "$scratch/pkg-config" "with pkg-config"
else
    cat "$scratch/build.log"
    fail "the README's build command fails: $build_command"
fi

mkdir "$scratch/cmake"
printf '%s\n' "$program" >"$scratch/cmake/greet.c"
printf '%s\n' "$cmake_lists" >"$scratch/cmake/CMakeLists.txt"
if cmake -S "$scratch/cmake" -B "$scratch/cmake/build" -DCMAKE_PREFIX_PATH="$scratch/prefix" \
    >"$scratch/cmake.log" 2>&1 && cmake --build "$scratch/cmake/build" >>"$scratch/cmake.log" 2>&1; then
    run_as_printed "$scratch/cmake/build" "with CMake"
else
    cat "$scratch/cmake.log"
    fail "the README's CMakeLists.txt does not build the program"
fi

[ "$failed" -eq 0 ] || exit 1
echo "the README's form program, built with pkg-config and with CMake, answers as printed"
