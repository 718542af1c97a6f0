# shellcheck shell=bash disable=SC2154 # run.sh sets `work`, `typical`, `faults`...
# Sourced by bench/run.sh once its own measurements are done, with its
# helpers, its folder `work` and its arrays in place: forms and uploads.
# - A typical form POST (5 fields, 199 bytes, urlencoded) to bench/form_post.c
#   confined in one process, and to the same decoding in a confined child,
#   taking turns with the handler's typical GET, the no-libc floor, and that
#   floor forking a child and waiting for it (what a child costs at least).
# - The same POST, a body of 64 KiB in 1,000 fields, and multipart uploads of
#   one file of 16 KiB and of 16 MiB (bench/upload_size.c), each taking turns
#   with a Go program on net/http/cgi (bench/go/) that answers the same.
# Each program's answer is checked first. Sets forms_table: the tables and
# the targets, in Markdown.

form_post=$bench_programs/form_post
form_post_split=$bench_programs/form_post_split
upload_size=$bench_programs/upload_size
cc -O2 -nostdlib -static-pie -fPIE -fno-stack-protector -DFLOOR_FORKS -o "$work/floor-nolibc-forks" \
    "$here/floor_nolibc.c"

# Go's programs, built offline from the standard library alone, and static
# (CGO_ENABLED=0) as a Go program for a router is built: that way it also
# starts faster than against the C library, which the default build links
# for the resolver of package net.
for name in form upload; do
    HOME=$work GOCACHE=$work/go-cache GOFLAGS=-mod=mod GOPROXY=off CGO_ENABLED=0 \
        go build -o "$work/go-$name" "$here/go/$name.go"
done

# The typical form: what a settings page sends, with characters to decode
# and to escape.
form_body='user=admin&hostname=living-room-router&mtu=1500&channel=11&comment=Moved+the+access+point+to+the+shelf+%26+changed+the+channel+%28neighbours+on+6%29%3A+%3Cb%3Eok%3C%2Fb%3E%2C+%22quiet%22+now+at+night'
printf '%s' "$form_body" >"$work/form-body"
# The same 5 fields and 995 more of letters, 1,000 fields in 65,536 bytes.
large_form_bytes=65536
large_form_fields=1000
awk -v body="$form_body" -v total=$large_form_bytes -v fields=$large_form_fields 'BEGIN {
    more = fields - 5
    for (i = 1; i <= more; ++i) {
        name = sprintf("&f%d=", i)
        value = sprintf("%*s", int((total - length(body)) / (more - i + 1)) - length(name), "")
        gsub(/ /, "x", value)
        body = body name value
    }
    printf "%s", body
}' >"$work/large-form-body"
if [ "$(wc -c <"$work/large-form-body")" -ne $large_form_bytes ] ||
    [ "$(tr -cd '&' <"$work/large-form-body" | wc -c)" -ne $((large_form_fields - 1)) ]; then
    echo "the large form's body is not $large_form_fields fields in $large_form_bytes bytes" >&2
    exit 1
fi

# One file part of SIZE random bytes, as a browser sends a file input.
boundary=----benchFormBoundary7MA4YWxkTrZu0gW
multipart_body() { # SIZE FILE
    {
        printf -- '--%s\r\nContent-Disposition: form-data; name="file"; filename="image.bin"\r\n' "$boundary"
        printf 'Content-Type: application/octet-stream\r\n\r\n'
        head -c "$1" /dev/urandom
        printf -- '\r\n--%s--\r\n' "$boundary"
    } >"$2"
}
small_upload=$((16 << 10))
large_upload=$((16 << 20))
multipart_body $small_upload "$work/small-upload"
multipart_body $large_upload "$work/large-upload"

# Sets the array named ARRAY to the typical request's variables with each
# NAME=VALUE given in place of its own, or added.
variables_with() { # ARRAY NAME=VALUE...
    local -n result=$1
    shift
    local entry setting
    result=()
    for entry in "${typical[@]}"; do
        for setting in "$@"; do
            [ "${entry%%=*}" = "${setting%%=*}" ] && continue 2
        done
        result+=("$entry")
    done
    result+=("$@")
}

# The variables lighttpd sets for a POST of BODY_FILE to /cgi-bin/form.
post_variables() { # ARRAY CONTENT_TYPE BODY_FILE
    variables_with "$1" REQUEST_METHOD=POST QUERY_STRING= SCRIPT_NAME=/cgi-bin/form \
        SCRIPT_FILENAME=/srv/cgi-bin/form REQUEST_URI=/cgi-bin/form "CONTENT_TYPE=$2" \
        "CONTENT_LENGTH=$(wc -c <"$3")"
}
urlencoded=application/x-www-form-urlencoded
multipart="multipart/form-data; boundary=$boundary"
# shellcheck disable=SC2034 # each array is read by name
{
    post_variables form_variables $urlencoded "$work/form-body"
    post_variables large_form_variables $urlencoded "$work/large-form-body"
    post_variables small_upload_variables "$multipart" "$work/small-upload"
    post_variables large_upload_variables "$multipart" "$work/large-upload"
    no_variables=()
}

# What PROGRAM answers with the variables of ARRAY and INPUT as its
# standard input: its body, the header block and CRs dropped.
answer_body() { # ARRAY INPUT PROGRAM
    local -n variables=$1
    env -i "${variables[@]}" "$3" <"$2" | tr -d '\r' | sed '1,/^$/d'
}
expected_page=$'<!DOCTYPE html>\n<title>Saved</title>\n<dl>\n<dt>user<dd>admin
<dt>hostname<dd>living-room-router\n<dt>mtu<dd>1500\n<dt>channel<dd>11
<dt>comment<dd>Moved the access point to the shelf &amp; changed the channel (neighbours on 6): &lt;b&gt;ok&lt;/b&gt;, &quot;quiet&quot; now at night\n</dl>'
# Go's html.EscapeString writes a quote as &#34;, the toolkit as &quot;.
for check in "form_variables form-body $form_post" "form_variables form-body $form_post_split" \
    "form_variables form-body $work/go-form" "large_form_variables large-form-body $form_post" \
    "large_form_variables large-form-body $work/go-form"; do
    read -r variables body program <<<"$check"
    [ "$(answer_body "$variables" "$work/$body" "$program" | sed 's/&#34;/\&quot;/g')" = "$expected_page" ] ||
        { echo "$program: the answer to $body is wrong" >&2; exit 1; }
done
for check in "small_upload_variables small-upload $small_upload" \
    "large_upload_variables large-upload $large_upload"; do
    read -r variables body size <<<"$check"
    for program in "$upload_size" "$work/go-upload"; do
        [ "$(answer_body "$variables" "$work/$body" "$program")" = "{\"size\":$size}" ] ||
            { echo "$program: the answer to $body is wrong" >&2; exit 1; }
    done
done

# Appends to the array `spawns` PROGRAM for spawn_loop, with the variables
# of ARRAY and INPUT as its standard input ("" for this process's).
spawn() { # ARRAY INPUT PROGRAM
    local -n variables=$1
    local setting
    [ -z "$2" ] || spawns+=(-i "$2")
    for setting in "${variables[@]}"; do spawns+=(-e "$setting"); done
    spawns+=("$3")
}

# Median wall times of the programs given to spawn() since the last call,
# into the array `times`.
spawn_times() { # RUNS
    mapfile -t times < <(median_times no_variables "$1" "${spawns[@]}")
    spawns=()
}

# The median of 5 runs' peak RSS, in KiB, reading the file INPUT.
median_peak_rss() { # INPUT PROGRAM ENV...
    # shellcheck disable=SC2034 # read by peak_rss_kib
    local input=$1 runs=()
    shift
    for _ in 1 2 3 4 5; do runs+=("$(peak_rss_kib "$@")"); done
    median "${runs[@]}"
}

declare -A post_wall post_faults go_wall ours_wall go_rss ours_rss
echo "Measuring the form POST..." >&2
spawns=()
spawn typical "" "$handler"
spawn form_variables "$work/form-body" "$form_post"
spawn form_variables "$work/form-body" "$form_post_split"
spawn typical "" "${program[nolibc]}"
spawn typical "" "$work/floor-nolibc-forks"
spawn_times 2500
post_wall=([get]=${times[0]} [whole]=${times[1]} [split]=${times[2]} [floor]=${times[3]}
    [floor_forks]=${times[4]})
post_faults[whole]=$(input=$work/form-body page_faults "$form_post" "${form_variables[@]}")
post_faults[split]=$(input=$work/form-body page_faults "$form_post_split" "${form_variables[@]}")
post_faults[split_parent]=$(input=$work/form-body perf_options=--no-inherit page_faults \
    "$form_post_split" "${form_variables[@]}")
post_faults[floor_forks]=$(page_faults "$work/floor-nolibc-forks" "${typical[@]}")
post_faults[floor_forks_parent]=$(perf_options=--no-inherit page_faults "$work/floor-nolibc-forks" \
    "${typical[@]}")

echo "Measuring forms and uploads against Go..." >&2
# Each request: its variables, its body, our program, Go's, runs and warm-up turns.
go_requests=(form large_form small_upload large_upload)
declare -A go_request=(
    [form]="form_variables form-body $form_post $work/go-form 501 20"
    [large_form]="large_form_variables large-form-body $form_post $work/go-form 201 20"
    [small_upload]="small_upload_variables small-upload $upload_size $work/go-upload 201 20"
    [large_upload]="large_upload_variables large-upload $upload_size $work/go-upload 21 2")
declare -A go_label=([form]="typical form POST, 5 fields, ${#form_body} B"
    [large_form]="form POST, $large_form_fields fields in $((large_form_bytes >> 10)) KiB"
    [small_upload]="upload of $((small_upload >> 10)) KiB" [large_upload]="upload of $((large_upload >> 20)) MiB")
declare -A go_runs
against_go() { # REQUEST
    local variables body ours go runs turns
    read -r variables body ours go runs turns <<<"${go_request[$1]}"
    local -n request_variables=$variables
    go_runs[$1]=$runs
    spawn "$variables" "$work/$body" "$ours"
    spawn "$variables" "$work/$body" "$go"
    warm_up=$turns spawn_times "$runs"
    ours_wall[$1]=${times[0]}
    go_wall[$1]=${times[1]}
    ours_rss[$1]=$(median_peak_rss "$work/$body" "$ours" "${request_variables[@]}")
    go_rss[$1]=$(median_peak_rss "$work/$body" "$go" "${request_variables[@]}")
}
for request in "${go_requests[@]}"; do against_go "$request"; done

post_ratio=$(ratio "${post_wall[whole]}" "${post_wall[get]}")
split_ratio=$(ratio "${post_wall[split]}" "${post_wall[whole]}")
handler_faults=${faults[musl]}
faults_apart=$((post_faults[whole] - handler_faults))
large_form_limit=$(((2 * large_form_bytes + 1048576) / 1024))
large_form_share=$(ratio "${ours_rss[large_form]}" "$large_form_limit")
upload_apart=$((ours_rss[large_upload] - ours_rss[small_upload]))
go_ratio=$(ratio "${ours_wall[form]}" "${go_wall[form]}")
difference() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a - b }'; }
split_cost=$(difference "${post_wall[split]}" "${post_wall[whole]}")
fork_cost=$(difference "${post_wall[floor_forks]}" "${post_wall[floor]}")

go_rows=""
for request in "${go_requests[@]}"; do
    go_rows+="| ${go_label[$request]} | ${go_runs[$request]} | ${ours_wall[$request]} | ${go_wall[$request]} | $(ratio "${ours_wall[$request]}" "${go_wall[$request]}") | ${ours_rss[$request]} | ${go_rss[$request]} |"$'\n'
done

# shellcheck disable=SC2034 # printed by run.sh
forms_table=$(cat <<TABLE
Typical form POST (${#form_body} bytes, 5 fields), beside the handler's typical GET (2,500 runs each, taking turns):

| program | request | median wall (µs) | × the handler's GET | page faults |
|---|---|---:|---:|---:|
| handler, musl (the release program) | typical GET | ${post_wall[get]} | 1.00 | ${faults[musl]} |
| form_post: confined, decodes in one process | form POST | ${post_wall[whole]} | $post_ratio | ${post_faults[whole]} |
| form_post_split: decodes in a confined child | form POST | ${post_wall[split]} | $(ratio "${post_wall[split]}" "${post_wall[get]}") | ${post_faults[split_parent]} (parent), ${post_faults[split]} (parent and child) |
| no-libc floor | typical GET | ${post_wall[floor]} | $(ratio "${post_wall[floor]}" "${post_wall[get]}") | ${faults[nolibc]} |
| no-libc floor, forking a child that exits and waiting for it | typical GET | ${post_wall[floor_forks]} | $(ratio "${post_wall[floor_forks]}" "${post_wall[get]}") | ${post_faults[floor_forks_parent]} (parent), ${post_faults[floor_forks]} (parent and child) |

Forms and uploads against Go's net/http/cgi (ParseForm; ParseMultipartForm(32 << 20)), each pair taking turns:

| request | runs | toolkit: median wall (µs) | Go: median wall (µs) | toolkit / Go | toolkit: peak RSS (KiB) | Go: peak RSS (KiB) |
|---|---:|---:|---:|---:|---:|---:|
${go_rows%$'\n'}

Targets for forms and uploads:

| target | measured | met |
|---|---|---|
| form POST's wall time ≤ 1.1 × the handler's typical GET | $post_ratio | $(holds "$post_ratio" "<=" 1.1) |
| form POST's page faults within 1 of the handler's | ${post_faults[whole]} and ${faults[musl]} | $(holds "${faults_apart#-}" "<=" 1) |
| split mode's wall time ≤ 1.5 × the one-process POST's | $split_ratio | $(holds "$split_ratio" "<=" 1.5) |
| split mode's page faults | ${post_faults[split_parent]} in the parent, ${post_faults[split]} with the child | reported |
| split mode's time over the one-process POST, against a fork and wait's over the no-libc floor | $split_cost µs and $fork_cost µs | reported |
| 64 KiB form's peak RSS ≤ 2 × $large_form_bytes B + 1 MiB = $large_form_limit KiB | ${ours_rss[large_form]} KiB ($large_form_share of it) | $(holds "$large_form_share" "<=" 1) |
| uploads' peak RSS the same within 1 MiB (16 MiB against 16 KiB) | ${ours_rss[large_upload]} and ${ours_rss[small_upload]} KiB | $(holds "${upload_apart#-}" "<=" 1024) |
| form POST's wall time ≤ 0.2 × Go's | $go_ratio | $(holds "$go_ratio" "<=" 0.2) |
TABLE
)
