#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-only
#
# The trace events' print formats of a built led_drv, read as user space
# reads them: trace_formats.c hands each event's format to libtraceevent
# (trace-cmd's and perf's parser) and holds what it prints for known
# records against the kernel's own text.
#
# Usage: tests/kmod/check-trace-formats.sh KMOD_DIR [OUT_DIR]
#   KMOD_DIR  build.sh's output (KMOD_DIR/led_drv/kernel/linux/led_trace.o)
#   OUT_DIR   where the program and the formats go (default: a temporary
#             folder)
# Environment: CROSS_COMPILE, the binutils prefix of a module built for
# another architecture (e.g. mips-linux-gnu-)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
[ $# -ge 1 ] || { echo "usage: $0 KMOD_DIR [OUT_DIR]" >&2; exit 2; }
obj=$1/led_drv/kernel/linux/led_trace.o
out=${2:-$(mktemp -d)}
mkdir -p "$out"
[ -f "$obj" ] || { echo "check-trace-formats: no $obj" >&2; exit 1; }

"$root/scripts/deps.sh" gcc libtraceevent-dev binutils
gcc -O1 -Wall -Wextra -o "$out/trace_formats" "$here/trace_formats.c" -ltraceevent

# print_fmt_<name>: each format as the object holds it (led_pass has the
# class's, print_fmt_led_event), from its symbol's section and place.
fmt() {
	local sym=$1 sect off size
	read -r off sect size < <("${CROSS_COMPILE:-}objdump" -t "$obj" | awk -v s="$sym" '$NF == s { print $1, $(NF - 2), $(NF - 1) }')
	[ -n "${size:-}" ] || { echo "check-trace-formats: no $sym in $obj" >&2; return 1; }
	"${CROSS_COMPILE:-}objcopy" -O binary --only-section="$sect" "$obj" "$out/section.bin"
	tail -c +$((16#$off + 1)) "$out/section.bin" | head -c $((16#$size)) | tr -d '\0' >"$out/$sym"
}

for e in event step cmd force; do
	fmt "print_fmt_led_$e"
done
"$out/trace_formats" "$out/print_fmt_led_event" "$out/print_fmt_led_step" \
	"$out/print_fmt_led_cmd" "$out/print_fmt_led_force"
