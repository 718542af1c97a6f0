#!/usr/bin/env bash
# host_test.sh HOST HANDLER
# Serves HANDLER through a real web server (lighttpd, apache with mod_cgi
# under prefork, apache-cgid with mod_cgid under the event MPM, nginx with
# fcgiwrap, busybox httpd or civetweb) on 127.0.0.1 and checks every case of
# cases.sh with curl, the longest query string the host carries among them;
# then checks that a request which exhausts the memory of a capped copy of
# the program is answered 500, and shows what the server relayed for an
# answer and for that failure; then that POSTs of a small and a large body
# to the handler, a hundred of each, all get the answer the host's
# configuration gives, while another program of the folder reads them.
# Exits 77 (skipped) when the server is not installed.
set -uo pipefail
host=$1
handler=$2
examples=${3:-}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$here/lib.sh"
source "$here/cases.sh"
source "$here/../require.sh"
PATH=$PATH:/usr/sbin:/sbin

work=$(mktemp -d)
chmod 755 "$work" # the workers' user must reach the site inside
trap 'stop_servers; rm -rf "$work"' EXIT

site() { # PORT: lays out the site for this host and prints its configuration
    "$root/scripts/host-site.sh" "$host" "$work/site-$1" "$1" "$handler" "$examples"
}

start_lighttpd() {
    local config
    config=$(site "$1") || return 1
    start_server lighttpd -D -f "$config"
}

start_apache() { # PORT [-D CGID]
    local config
    config=$(site "$1") || return 1
    start_server apache2 -f "$config" -DFOREGROUND "${@:2}"
}

start_apache_cgid() {
    start_apache "$1" -D CGID
}

# fcgiwrap runs as the nginx workers' user, so that they may use its socket.
start_nginx() {
    local config socket as_worker=()
    config=$(site "$1") || return 1
    socket="$work/site-$1/run/fcgiwrap.sock"
    if [ "$(id -u)" -eq 0 ]; then
        as_worker=(setpriv --reuid=www-data --regid=www-data --init-groups)
    fi
    start_server "${as_worker[@]}" fcgiwrap -c 2 -s "unix:$socket"
    for _ in $(seq 50); do
        [ -S "$socket" ] && break
        sleep 0.1
    done
    start_server nginx -c "$config" -p "$work/site-$1" -e "$work/site-$1/nginx-error.log" \
        -g 'daemon off;'
}

start_busybox() {
    local config user=()
    config=$(site "$1") || return 1
    [ "$(id -u)" -eq 0 ] && user=(-u www-data:www-data)
    # busybox httpd hands its own environment on to the programs: the
    # examples' state folder travels there.
    start_server env CGI_EXAMPLES_STATE="$work/site-$1/state" \
        busybox httpd -f -p "127.0.0.1:$1" -h "$work/site-$1/htdocs" -c "$config" "${user[@]}"
}

start_civetweb() {
    local config user=()
    config=$(site "$1") || return 1
    [ "$(id -u)" -eq 0 ] && user=(-run_as_user www-data)
    # civetweb's own lines (its settings as it starts, a note each time a long
    # query string outgrows its first buffer for the environment) go to a
    # log of the site.
    start_server civetweb "$config" "${user[@]}" >"$work/site-$1/civetweb-output.log" 2>&1
}

# longest: the longest query string the host's configuration in deploy/
# carries to the program, sent with the cases. The program reads 65,534
# characters; lighttpd reads at most 64 KiB of request header, the request
# line and curl's headers included; nginx sends all of the program's
# parameters, its path among them, in one FastCGI record of at most 65,535
# bytes. busybox httpd's limit, about 8 KiB, is compiled in: it gets none.
# post: what a POST to the handler gets, as post_outcome prints it. The
# configurations refuse it, with 405 where the server can give its Allow
# header, else 403; busybox httpd has no setting for it, and passes the
# program's answer.
longest=
post='405 Allow: GET, HEAD'
case $host in
lighttpd)
    skip_unless_installed lighttpd
    longest=65400
    post=403
    ;;
apache | apache-cgid)
    skip_unless_installed apache2:apache2-bin
    longest=65534
    ;;
nginx)
    skip_unless_installed nginx fcgiwrap
    longest=65000
    ;;
civetweb)
    skip_unless_installed civetweb
    longest=65534
    ;;
busybox)
    post='200 List: x'
    skip_unless_installed busybox
    busybox httpd --help >/dev/null 2>&1 || {
        echo "SKIPPED: this busybox has no httpd applet"
        exit 77
    }
    ;;
*)
    echo "unknown host '$host'" >&2
    exit 2
    ;;
esac

serving=
for _ in 1 2 3 4 5; do
    port=$(random_free_port) || break
    "start_${host//-/_}" "$port" || break
    if wait_until_serving "http://127.0.0.1:$port/"; then
        serving=$port
        break
    fi
    stop_servers
done
if [ -z "$serving" ]; then
    echo "FAIL: $host did not start serving on 127.0.0.1; its logs:"
    cat "$work"/*/*.log 2>/dev/null | tail -20
    exit 1
fi

run_web_cases "http://127.0.0.1:$serving/cgi-bin/handler" "$longest"
echo "$host relayed, for ?action=list&data=two+words:"
curl -s -i --max-time 10 "http://127.0.0.1:$serving/cgi-bin/handler?action=list&data=two+words" |
    sed 's/^/    /'

# handler-capped runs the same program under an address-space limit that a
# small request fits in and 1,900 stored pairs (some 4 MB of nodes) do not.
# The request stays under 8,000 bytes, which every host here accepts.
cgi_dir=$(dirname "$(find "$work/site-$serving" -path '*/cgi-bin/handler')")
cat >"$cgi_dir/handler-capped" <<CAPPED
#!/bin/sh
ulimit -v $capped_address_space_kib
exec "$cgi_dir/handler"
CAPPED
chmod 755 "$cgi_dir/handler-capped"
capped="http://127.0.0.1:$serving/cgi-bin/handler-capped"
check_response "$capped?action=list&data=small" $'List: small\n'
exhausting="$capped?action=list&data=x$(printf '&a=1%.0s' $(seq 1900))"
check_fatal_response "$exhausting"
echo "$host relayed, for a request that exhausts the capped program's memory:"
curl -s -i --max-time 10 "$exhausting" | sed 's/^/    /'
echo

# A body that the handler leaves unread must not cost it its answer: the
# host refuses the POST before the program starts, or passes the answer.
# body-reader, another program of the folder, reads its body as a program
# taking a form by POST does, and is not refused.
check_posts "http://127.0.0.1:$serving/cgi-bin/handler?action=list&data=x" "$post" 100 10
# busybox httpd cannot refuse the method, and about one POST in 300 whose
# megabyte the handler leaves unread loses its answer there (curl: "failed
# sending data", the connection reset under it): at most 3 of 100 pass.
[ "$host" = busybox ] && posts_lost_allowed=3
check_posts "http://127.0.0.1:$serving/cgi-bin/handler?action=list&data=x" "$post" 100 1000000
posts_lost_allowed=0
for path in /cgi-bin//handler /cgi-bin/%68andler /cgi-bin/./handler /x/../cgi-bin/handler; do
    check_posts "http://127.0.0.1:$serving$path?action=list&data=x" "$post" 1 10
done
cat >"$cgi_dir/body-reader" <<'READER'
#!/bin/sh
printf 'Content-Type: text/plain\n\nRead %s bytes\n' "$(head -c "$CONTENT_LENGTH" | wc -c)"
READER
chmod 755 "$cgi_dir/body-reader"
check_posts "http://127.0.0.1:$serving/cgi-bin/body-reader" '200 Read SIZE bytes' 10 10 1000000
# The status example, a JSON endpoint on the toolkit, as each host relays it:
# its path after the name, the fields asked for escaped, HEAD without a
# body, and its own 405 for another method. The box's uptime and load vary:
# they are checked for their form, then set aside.
if [ -n "$examples" ]; then
    status_url="http://127.0.0.1:$serving/cgi-bin/status"
    fetch "$status_url/any/path?fields=uptime,load&fields=%3Cb%3E,%22q%22"
    sed -i -E 's/"uptime":"[0-9]+\.[0-9]+","load":"[0-9]+\.[0-9]+"}$/"uptime":"U","load":"L"}/' \
        "$fetched/body"
    expect "status: GET is 200 JSON" [ "$status" = 200 ]
    expect "status: its Content-Type" has_header 'content-type: application/json'
    expect "status: the body of a GET: $(cat "$fetched/body")" body_is '{"method":"GET","path":"/any/path",'\
'"fields":["uptime","load","\u003cb\u003e","\"q\""],"uptime":"U","load":"L"}'$'\n'
    head=$(head_response "$status_url/x"; echo .)
    expect "status: HEAD answers 200 JSON with no body: $head" \
        grep -q -x -i 'content-type: application/json' <<<"$head"
    expect "status: HEAD with a body: $head" [ "${head#*$'\n\n'}" = . ]
    fetch -X POST --data 'fields=a' "$status_url"
    expect "status: POST is 405 with its Allow" has_header 'allow: GET, HEAD'
    expect "status: POST's answer" [ "$status" = 405 ]
    expect "status: POST's body" body_is $'405 Method Not Allowed\n'
fi

if [ "$checks_failed" -gt 0 ]; then
    echo "$host error log:"
    tail -n 20 "$work"/site-"$serving"/*error.log "$work"/site-"$serving"/run/*error.log 2>/dev/null |
        cut -c1-300
fi
echo "$host on 127.0.0.1:$serving: $checks_passed passed, $checks_failed failed"
[ "$checks_failed" -eq 0 ] && [ "$checks_passed" -gt 0 ]
