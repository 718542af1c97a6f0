#!/bin/sh
# civetweb-methods.sh PROGRAM
# civetweb starts every CGI program through this script (cgi_interpreter in
# civetweb.conf), with the program's file name as the argument and its folder
# as the working directory.
#
# civetweb has no setting that refuses a method, for one program or for all,
# and it writes a request's body to the program after starting it. The
# handler reads no body: when it has answered and exited before civetweb
# writes, the write fails and civetweb throws the answer away for a 500 page
# of its own ("Forward body data failed"), always with a body larger than the
# pipe holds (64 KiB) and often with a small one. So the handler takes GET
# and HEAD alone: any other method is answered here with 405 and its Allow
# header, after the body is read to its end, and the handler never starts.
# Every other program runs as it is, and takes its forms by POST.
if [ "$1" = handler ]; then
    case $REQUEST_METHOD in
    GET | HEAD) ;;
    *)
        cat >/dev/null
        printf 'Status: 405 Method Not Allowed\nAllow: GET, HEAD\nContent-Type: text/plain\n\nMethod Not Allowed\n'
        exit 0
        ;;
    esac
fi
exec "./$1"
