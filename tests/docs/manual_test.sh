#!/usr/bin/env bash
# manual_test.sh CC LIBRARY PAGE...
# Lints each manual page (mandoc -T lint at every level, groff -ww, man -l
# with groff's warnings on), then takes each program of its EXAMPLES section
# (every .EX block there with a main function), renders it with mandoc
# as a reader sees it, and compiles it with CC against the source tree's
# header and LIBRARY, warnings as errors. Exits 77 (skipped) when a tool is
# missing.
set -uo pipefail
cc=$1
library=$2
shift 2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$here/lib.sh"
skip_unless_installed mandoc groff:groff-base man:man-db

# The .EX blocks of the EXAMPLES section that define main, as roff source,
# each followed by a line holding a NUL alone.
example_programs() {
    awk '
        /^\.SH / { examples = ($0 ~ /^\.SH "?EXAMPLES"?$/) }
        examples && /^\.EE/ { if (program) printf "%s\n%c\n", text, 0; block = 0; program = 0 }
        examples && block { if ($0 ~ /^int main\(/) program = 1; text = text (text == "" ? "" : "\n") $0 }
        examples && /^\.EX/ { block = 1; text = "" }
    ' "$1"
}

# Renders roff lines of an .EX block as plain text: mandoc turns the escapes
# into the characters a reader sees; the section's indentation goes.
render_example() {
    { printf '.TH EXAMPLE 3\n.SH EXAMPLE\n.EX\n'; cat; printf '.EE\n'; } |
        mandoc -T ascii -O width=200 | sed -e 's/.\x08//g' |
        awk 'NR > 3 && !/EXAMPLE\(3\) *$/ { lines[++n] = $0 }
             END {
                 while (n > 0 && lines[n] ~ /^ *$/) n--
                 indent = 1000
                 for (i = 1; i <= n; i++) if (lines[i] ~ /[^ ]/) {
                     match(lines[i], /^ */); if (RLENGTH < indent) indent = RLENGTH
                 }
                 for (i = 1; i <= n; i++) print substr(lines[i], indent + 1)
             }'
}

for page in "$@"; do
    name=$(basename "$page")
    failed_before=$failed
    lint=$(mandoc -T lint -W style "$page" 2>&1)
    [ -z "$lint" ] || fail "$name: mandoc -T lint: $lint"
    warnings=$(groff -man -ww -z "$page" 2>&1)
    [ -z "$warnings" ] || fail "$name: groff -ww: $warnings"
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >"$scratch/rendered")
    [ -z "$warnings" ] || fail "$name: man -l: $warnings"
    [ -s "$scratch/rendered" ] || fail "$name: man -l renders nothing"

    count=0
    while IFS= read -r -d '' block; do
        block=${block#$'\n'}
        [ -n "$block" ] || continue
        count=$((count + 1))
        source_file=$scratch/${name%.3}-$count.c
        render_example <<<"$block" >"$source_file"
        if ! "$cc" -Wall -Wextra -Werror -I"$root" -o "$scratch/program" "$source_file" \
            "$library" 2>"$scratch/errors"; then
            fail "$name: example $count does not compile:"
            cat -n "$source_file"
            cat "$scratch/errors"
        fi
    done < <(example_programs "$page")
    [ "$count" -gt 0 ] || fail "$name: no program in its EXAMPLES section"
    [ "$failed" -eq "$failed_before" ] && echo "$name: lints clean; $count example program(s) compile"
done
exit $((failed > 0))
