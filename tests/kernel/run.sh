#!/usr/bin/env bash
# run.sh [--panic] ARCH CROSS_BUILD_DIR [NATIVE_PAGE_FAULTS NATIVE_HANDLER]
# Boots Debian's own Linux kernel for ARCH (arm64 or armhf) under
# qemu-system with an initramfs of CROSS_BUILD_DIR's handler and static test
# programs (a cross build with -DCGI_KERNEL_TESTS=ON), and judges the run by
# what the tests print on the serial console, never by qemu's status (qemu
# exits 0 even when the kernel panics): every program of the plan must end
# with status 0, and the last line of the first process must be there.
# Given the x86-64 page-fault measure and handler, also holds the target's
# page faults to no more than this machine's by the same measure.
# --panic boots an init that returns at once, and passes only when that run
# fails for its missing last line: the proof that a panic cannot pass.
#
# The kernel comes from Debian's registry (apt-get download), unpacked
# (dpkg-deb) into CROSS_BUILD_DIR/kernel, never installed; it is fetched
# again when Debian has a newer one. Exits 77 (skipped) with the reason when
# qemu or the kernel cannot be had.
set -uo pipefail
panic=
if [ "${1:-}" = --panic ]; then
    panic=1
    shift
fi
arch=$1
build=$(realpath "$2")
native_faults=${3:-}
native_handler=${4:-}
here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
source "$here/../require.sh"

case $arch in
arm64)
    qemu=(qemu-system-aarch64 -M virt -cpu cortex-a57)
    flavour=arm64
    ;;
armhf)
    qemu=(qemu-system-arm -M 'virt,highmem=off' -cpu cortex-a15)
    flavour=armmp
    ;;
*)
    echo "run.sh: no kernel run for architecture '$arch'" >&2
    exit 2
    ;;
esac
skip_unless_installed "${qemu[0]}:qemu-system-arm" busybox gzip dpkg-deb:dpkg apt-get:apt

programs=$build/kernel-tests
for program in "$build/handler" "$programs"/{init,confinement_tests,confined_response,handler_process_tests,form_echo,form_process_tests,one_write,page_faults,seccomp_host}; do
    [ -x "$program" ] || { echo "FAIL: $program is not built (cross build with -DCGI_KERNEL_TESTS=ON)"; exit 1; }
done

# The kernel: the one Debian's metapackage for ARCH depends on today.
cache=$build/kernel
mkdir -p "$cache"
package=$(apt-cache depends "linux-image-$flavour:$arch" 2>/dev/null |
    awk '/Depends: linux-image-[0-9]/ { sub(/:.*/, "", $2); print $2; exit }')
kernel=
[ -n "$package" ] && kernel=$(ls "$cache/$package"/boot/vmlinuz-* 2>/dev/null | head -n 1)
if [ -z "$kernel" ] && [ -n "$package" ]; then
    download=$(mktemp -d)
    # apt's own user downloads into the folder.
    chmod 777 "$download"
    if (cd "$download" && apt-get download -q "$package:$arch" >/dev/null 2>&1); then
        rm -rf "$cache/$package.partial"
        mkdir -p "$cache/$package.partial"
        # The kernel alone: the modules are not needed (the kernel has seccomp,
        # the initramfs and the PL011 console built in).
        dpkg-deb --fsys-tarfile "$download"/*.deb | tar -x -C "$cache/$package.partial" ./boot &&
            mv "$cache/$package.partial" "$cache/$package" &&
            find "$cache" -mindepth 1 -maxdepth 1 ! -name "$package" -exec rm -rf {} +
    fi
    rm -rf "$download"
    kernel=$(ls "$cache/$package"/boot/vmlinuz-* 2>/dev/null | head -n 1)
fi
if [ -z "$kernel" ]; then
    # Offline: the newest kernel fetched before, if any.
    kernel=$(ls -t "$cache"/*/boot/vmlinuz-* 2>/dev/null | head -n 1)
fi
if [ -z "$kernel" ]; then
    echo "SKIPPED: no $arch kernel: Debian's package linux-image-$flavour:$arch could not be fetched (apt-get update, dpkg --add-architecture $arch?)"
    exit 77
fi
echo "kernel: $kernel ($(du -h "$kernel" | cut -f1))"

# The initramfs: the handler and the test programs under /tests, the fuzz
# seeds, the one-write cases and the plan the first process follows.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
mkdir -p "$root"/{tests/seeds,dev,proc,tmp}
cp "$build/handler" "$programs"/{confinement_tests,confined_response,handler_process_tests,form_echo,form_process_tests,one_write,page_faults,seccomp_host} "$root/tests/"
cp "$programs/init" "$root/init"
cp "$here/../../fuzz/corpus/read_request"/* "$root/tests/seeds/"
bash "$here/../process/one_write_cases.sh" >"$root/tests/one_write_cases"
# The typical request as the program reads it: its four variables.
typical=(QUERY_STRING=action=list\&data=two+words SERVER_NAME=127.0.0.1
    SCRIPT_NAME=/cgi-bin/handler REMOTE_ADDR=127.0.0.1)
runs=21
cat >"$root/tests/plan" <<PLAN
confinement /tests/confinement_tests
memory-limit /tests/handler_process_tests --gtest_filter=*MemoryLimit*:*MemoryRunsOut*
forms TMPDIR=/tmp /tests/form_process_tests
one-write /tests/one_write /tests/one_write_cases /tests/handler
page-faults ${typical[*]} /tests/page_faults $runs /tests/handler
page-faults-fixed ${typical[*]} /tests/page_faults -R $runs /tests/handler
PLAN
(cd "$root" && find . -mindepth 1 | busybox cpio -o -H newc -R 0:0 2>/dev/null) | gzip -1 >"$scratch/initramfs.gz"
echo "initramfs: $(du -h "$scratch/initramfs.gz" | cut -f1)"

append="console=ttyAMA0 quiet panic=-1"
[ -n "$panic" ] && append+=" CGI_INIT_PANIC=1"
log=$build/kernel-run${panic:+-panic}.log
started=$(date +%s)
timeout -k 10 1500 "${qemu[@]}" -m 512 -smp 1 -nic none -display none -monitor none \
    -serial stdio -no-reboot -kernel "$kernel" -initrd "$scratch/initramfs.gz" -append "$append" \
    </dev/null 2>&1 | tr -d '\r' | tee "$log"
qemu_status=${PIPESTATUS[0]}
echo "qemu ended with status $qemu_status after $(($(date +%s) - started)) s (its status is not what decides)"

# The judgment, from the console alone.
failed=0
plan_lines=$(grep -c . "$root/tests/plan")
ended=$(grep -c -E '^=== end [a-z-]+: exit 0$' "$log")
last=$(grep -E '^=== ' "$log" | tail -n 1)
if [[ $last != "=== done: "* ]]; then
    echo "FAIL: the tests' last line is missing (the last was '${last:-nothing}')"
    grep -q 'Kernel panic' "$log" && echo "FAIL: the kernel panicked: $(grep -m1 'Kernel panic' "$log")"
    failed=1
elif [[ $last != "=== done: $plan_lines run, 0 failed" ]]; then
    echo "FAIL: the tests ended with failures: '$last'"
    failed=1
fi
if [ "$ended" -ne "$plan_lines" ]; then
    echo "FAIL: $ended of $plan_lines programs ended with status 0:"
    grep -E '^=== end ' "$log"
    failed=1
fi
# The page faults of the typical request, by the same measure here. Where
# the kernel puts the stack and the program moves from run to run, and with
# it a page fault or two: the x86-64 program's median of 21 runs is 10 in
# most measurements and 9 in some. The reference it is held to is the median
# of five times as many runs, which does not move; the figures without
# address randomization are shown beside.
median() { sed -n -E "s/^page faults$1: median ([0-9]+) .*/\1/p"; }
target_faults=$(median "" <"$log")
if [ -n "$native_faults" ] && [ -z "$panic" ]; then
    for options in "$runs" "-R $runs" "$((runs * 5))"; do
        # shellcheck disable=SC2086 # the options are words
        env -i "${typical[@]}" "$native_faults" $options "$native_handler"
    done >"$scratch/native"
    sed 's/^/x86-64 here: /' "$scratch/native"
    reference=$(grep "of $((runs * 5)) runs" "$scratch/native" | median "")
    if [ -z "$target_faults" ] || [ -z "$reference" ]; then
        echo "FAIL: no page-fault figure (on $arch: '${target_faults}', on x86-64: '${reference}')"
        failed=1
    elif [ "$target_faults" -gt "$reference" ]; then
        echo "FAIL: $arch takes $target_faults page faults a typical request, more than the x86-64 program's $reference"
        failed=1
    else
        echo "page faults a typical request: $arch $target_faults, x86-64 $reference (median of $((runs * 5)) runs)"
    fi
fi

if [ -n "$panic" ]; then
    if [ "$failed" -ne 0 ] && grep -q 'Kernel panic' "$log" && ! grep -q '^=== done' "$log"; then
        echo "the run whose init returned failed, as it must"
        exit 0
    fi
    echo "FAIL: the run whose init returned was not failed by its missing last line"
    exit 1
fi
exit "$failed"
