#!/usr/bin/env bash
# examples_test.sh HANDLER EXAMPLES_DIR
# Serves the site of `make serve` with the examples of EXAMPLES_DIR through
# lighttpd on 127.0.0.1 and goes through them with curl as a person at a
# browser would, and as a hostile client would: the log-in, settings and
# log-out flow of login and settings, with wrong passwords, expired and
# forged sessions, values out of range and hostile values shown escaped;
# then upload, with an image saved whole and hostile bodies refused with
# nothing saved. Some cases need what no web server passes on (HTTPS, a
# body shorter than its length): the program is run as a host runs it.
# Exits 77 (skipped) when lighttpd is not installed.
set -uo pipefail
handler=$1
examples=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$here/lib.sh"
source "$here/../require.sh"
PATH=$PATH:/usr/sbin:/sbin
skip_unless_installed lighttpd
serve_site "$handler" "$examples"
base=http://127.0.0.1:$serving/cgi-bin
state=$work/site-$serving/state
cookie_line() { grep -i '^set-cookie: session=' "$fetched/headers"; }
token() { sed -n -E 's/^set-cookie: session=([0-9a-f]{64});.*/\1/ip' "$fetched/headers"; }
session_files() { find "$state" -path '*/sessions/*' -type f | wc -l; }
state_files() { find "$state" -type f | sort | xargs -r sha256sum; }

# --- log in --------------------------------------------------------------
fetch "$base/settings"
expect "settings without a session goes to the log-in" \
    eval '[ "$status" = 303 ] && has_header "location: /cgi-bin/login"'
fetch "$base/login"
expect "the log-in form" eval '[ "$status" = 200 ] &&
    grep -q "<form method=\"post\">" "$fetched/body" &&
    grep -q "name=\"user\"" "$fetched/body" && grep -q "name=\"password\"" "$fetched/body"'

fetch --data-urlencode 'user=admin' --data-urlencode 'password=wrong' "$base/login"
expect "a wrong password is 403 with the form" \
    eval '[ "$status" = 403 ] && grep -q "name=\"password\"" "$fetched/body"'
fetch --data-urlencode 'user=<script>"x"&' --data-urlencode 'password=admin' "$base/login"
expect "a hostile user name is shown escaped" eval '[ "$status" = 403 ] &&
    grep -q -F "No account “&lt;script&gt;&quot;x&quot;&amp;” with that password." "$fetched/body" &&
    ! grep -q "<script>" "$fetched/body"'
fetch --data 'user=admin&password=admin%00junk' "$base/login"
expect "a NUL in the password is refused" [ "$status" = 400 ]
expect "no wrong try leaves a session behind" [ "$(session_files)" = 0 ]

fetch --data 'user=admin&password=admin' "$base/login"
session=$(token)
expect "the right password: 303 to the settings" \
    eval '[ "$status" = 303 ] && has_header "location: /cgi-bin/settings"'
expect "the session cookie: $(cookie_line)" \
    has_header "set-cookie: session=$session; Path=/; HttpOnly; SameSite=Strict"
expect "one session saved" [ "$(session_files)" = 1 ]
# Over https, the cookie is Secure too: HTTPS comes from the host.
secure=$(printf 'user=admin&password=admin' | env -i REQUEST_METHOD=POST HTTPS=on \
    CONTENT_TYPE=application/x-www-form-urlencoded CONTENT_LENGTH=25 \
    CGI_EXAMPLES_STATE="$state" "$examples/login" | tr -d '\r' | grep -i '^set-cookie:')
expect "over https the cookie is Secure: $secure" grep -q -E \
    '^Set-Cookie: session=[0-9a-f]{64}; Path=/; Secure; HttpOnly; SameSite=Strict$' <<<"$secure"

# --- settings ------------------------------------------------------------
with_session=(-H "Cookie: theme=dark; session=$session")
fetch "${with_session[@]}" "$base/settings"
expect "the settings form, with the defaults" eval '[ "$status" = 200 ] &&
    grep -q -F "name=\"hostname\" value=\"router\"" "$fetched/body" &&
    grep -q -F "name=\"mtu\" value=\"1500\"" "$fetched/body" &&
    grep -q -F "value=\"ssh\" checked" "$fetched/body"'
fetch "${with_session[@]}" --data 'hostname=gw-1&mtu=1492&channel=11&services=ssh&services=ipv6' \
    "$base/settings"
expect "settings that pass: 303 to the page itself" \
    eval '[ "$status" = 303 ] && has_header "location: /cgi-bin/settings"'
expect "the settings saved: $(tr '\n' '|' <"$state/settings")" \
    [ "$(cat "$state/settings")" = $'hostname=gw-1\nmtu=1492\nchannel=11\nservices=ssh,ipv6,' ]
fetch "${with_session[@]}" "$base/settings"
expect "the saved settings shown" eval 'grep -q -F "name=\"hostname\" value=\"gw-1\"" "$fetched/body" &&
    grep -q -F "value=\"ipv6\" checked" "$fetched/body" && ! grep -q -F "value=\"upnp\" checked" "$fetched/body"'

saved=$(state_files)
check_refused_settings() { # WHAT BODY EXPECTED_GREP...
    local what=$1 body=$2 pattern
    shift 2
    fetch "${with_session[@]}" --data-binary "$body" \
        -H 'Content-Type: application/x-www-form-urlencoded' "$base/settings"
    expect "$what: 422" [ "$status" = 422 ]
    for pattern in "$@"; do
        expect "$what: shows $pattern" grep -q -F -- "$pattern" "$fetched/body"
    done
    expect "$what: nothing saved" [ "$(state_files)" = "$saved" ]
}
check_refused_settings "values out of range" 'hostname=&mtu=575&channel=14&services=telnet' \
    'name="hostname" value=""' '1 to 63 letters, digits and hyphens.' \
    'name="mtu" value="575"' 'name="channel" value="14"' 'Out of range.' 'Only ssh, upnp and ipv6.'
check_refused_settings "a host name of 64 letters" \
    "hostname=$(printf 'a%.0s' $(seq 64))&mtu=9001&channel=0" 'Out of range.' \
    '1 to 63 letters, digits and hyphens.'
check_refused_settings "hostile values" \
    'hostname=%3Cscript%3Ealert(1)%3C/script%3E&mtu=%22%3E%3Cb%3E&channel=1%002&services=ssh' \
    'value="&lt;script&gt;alert(1)&lt;/script&gt;"' 'value="&quot;&gt;&lt;b&gt;"' \
    "value=\"1$(printf '\xef\xbf\xbd')2\""
long=$(printf 'x%.0s' $(seq 2000))
check_refused_settings "a value of 2,000 bytes, shown whole" "hostname=$long&mtu=1500&channel=1" \
    "value=\"$long\""
check_refused_settings "invalid UTF-8" 'hostname=%FF%C3(&mtu=1500&channel=1' \
    "value=\"$(printf '\xff\xc3')(\""
fetch "${with_session[@]}" --data "hostname=h&mtu=1500&channel=1&x=$(printf 'y%.0s' $(seq 5000))" \
    "$base/settings"
expect "a field over the program's 4,096 bytes is 413" [ "$status" = 413 ]

# --- sessions that are not ----------------------------------------------
for forged in "$(printf '0%.0s' $(seq 64))" "${session:0:63}" "${session}0" '../../../etc/passwd' \
    "${session^^}"; do
    fetch -H "Cookie: session=$forged" "$base/settings"
    expect "a forged session ($forged) goes to the log-in" \
        eval '[ "$status" = 303 ] && has_header "location: /cgi-bin/login"'
done
fetch -H "Cookie: xsession=$session" "$base/settings"
expect "another cookie's name is no session" [ "$status" = 303 ]
fetch --data 'user=admin&password=admin' "$base/login"
old=$(token)
touch -d '2 hours ago' "$state/sessions/$old"
fetch -H "Cookie: session=$old" "$base/settings"
expect "an expired session goes to the log-in, and is removed" \
    eval '[ "$status" = 303 ] && [ ! -e "$state/sessions/$old" ]'

# --- upload --------------------------------------------------------------
fetch "${with_session[@]}" "$base/upload"
expect "the upload form" eval '[ "$status" = 200 ] &&
    grep -q "enctype=\"multipart/form-data\"" "$fetched/body" &&
    grep -q "type=\"file\"" "$fetched/body"'
head -c 1048576 /dev/urandom >"$work/image.bin"
fetch "${with_session[@]}" -F 'firmware=@'"$work/image.bin"';filename=a"b/c.bin' "$base/upload"
digest=$(sha256sum <"$work/image.bin" | cut -d' ' -f1)
# curl sends the file name's quote as %22, as browsers do: kept as sent.
expect "an image saved whole: $(cat "$fetched/body")" body_is \
    "{\"saved\":\"firmware.bin\",\"filename\":\"a%22b/c.bin\",\"size\":1048576,\"sha256\":\"$digest\"}"$'\n'
expect "the image on disk" cmp -s "$work/image.bin" "$state/firmware.bin"

saved=$(state_files)
# multipart CONTENT_TYPE BODY_FILE STATUS WHAT: posts the body, expects the
# status, and that nothing in the state folder changed or was added.
multipart() {
    fetch "${with_session[@]}" -H "Content-Type: $1" --data-binary "@$2" "$base/upload"
    expect "$4: $3" [ "$status" = "$3" ]
    expect "$4: nothing saved" [ "$(state_files)" = "$saved" ]
}
part() { # NAME FILENAME BYTES...
    printf -- '--b\r\nContent-Disposition: form-data; name="%s"; filename="%s"\r\n' "$1" "$2"
    printf 'Content-Type: application/octet-stream\r\n\r\n%s\r\n' "$3"
}
{ part firmware f.bin data; printf -- '--b--\r\n'; } >"$work/good"
multipart 'multipart/form-data' "$work/good" 400 "no boundary"
multipart 'multipart/form-data; boundary=' "$work/good" 400 "an empty boundary"
multipart "multipart/form-data; boundary=$(printf 'b%.0s' $(seq 71))" "$work/good" 400 "a boundary of 71"
multipart "multipart/form-data; boundary=$(printf 'b%.0s' $(seq 2000))" "$work/good" 400 \
    "a boundary of 2,000"
multipart 'multipart/form-data; boundary="b' "$work/good" 400 "an unterminated quoted boundary"
part firmware f.bin data >"$work/open"
multipart 'multipart/form-data; boundary=b' "$work/open" 400 "no closing delimiter"
printf -- '--b\r\nContent-Disposition: form-data; filename="f"\r\n\r\ndata\r\n--b--\r\n' >"$work/nameless"
multipart 'multipart/form-data; boundary=b' "$work/nameless" 400 "a part without a name"
{ for _ in $(seq 10000); do printf -- '--b\r\nContent-Disposition: form-data; name="a"\r\n\r\n1\r\n'; done
    printf -- '--b--\r\n'; } >"$work/many"
multipart 'multipart/form-data; boundary=b' "$work/many" 413 "10,000 parts"
head -c $((16 << 20)) /dev/urandom >"$work/limit.bin"
head -c $(((16 << 20) + 1)) /dev/urandom >"$work/over.bin"
fetch "${with_session[@]}" -F "firmware=@$work/over.bin" "$base/upload"
expect "an image one byte over 16 MiB: 413" [ "$status" = 413 ]
expect "an image one byte over 16 MiB: nothing saved" [ "$(state_files)" = "$saved" ]
fetch "${with_session[@]}" -F "firmware=@$work/limit.bin" "$base/upload"
expect "an image of exactly 16 MiB is saved" \
    eval '[ "$status" = 200 ] && cmp -s "$work/limit.bin" "$state/firmware.bin"'
saved=$(state_files)
fetch -F "firmware=@$work/image.bin" "$base/upload"
expect "an upload without a session goes to the log-in, nothing saved" \
    eval '[ "$status" = 303 ] && [ "$(state_files)" = "$saved" ]'
# A body shorter than its CONTENT_LENGTH, which a web server would not pass
# on: the program run as a host runs it.
short=$(env -i REQUEST_METHOD=POST CONTENT_TYPE='multipart/form-data; boundary=b' \
    CONTENT_LENGTH=$(($(stat -c %s "$work/good") + 10)) HTTP_COOKIE="session=$session" \
    CGI_EXAMPLES_STATE="$state" "$examples/upload" <"$work/good" | head -n 1 | tr -d '\r')
expect "a body shorter than CONTENT_LENGTH: $short" [ "$short" = 'Status: 400 Bad Request' ]
expect "a body shorter than CONTENT_LENGTH: nothing saved" [ "$(state_files)" = "$saved" ]

# --- log out -------------------------------------------------------------
fetch "${with_session[@]}" --data 'logout=1' "$base/login"
expect "log-out: 303 to the log-in, the cookie cleared" eval '[ "$status" = 303 ] &&
    has_header "location: /cgi-bin/login" &&
    has_header "set-cookie: session=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict"'
expect "log-out: the session removed" [ ! -e "$state/sessions/$session" ]
fetch "${with_session[@]}" "$base/settings"
expect "after the log-out, the old cookie is no session" [ "$status" = 303 ]

echo "examples through lighttpd on 127.0.0.1:$serving: $checks_passed passed, $checks_failed failed"
[ "$checks_failed" -eq 0 ] && [ "$checks_passed" -gt 0 ]
