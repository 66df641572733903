#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-only
# Output that cannot be written fails the program, as with the core
# utilities: ledctl and ledsim into /dev/full exit 3 and say why; ledctl
# into a closed pipe ends silently.
#
# usage: write-errors.sh LEDCTL LEDSIM SCRIPT
ledctl=$1 ledsim=$2 script=$3
fail=0
err=$(mktemp)
trap 'rm -f "$err"' EXIT

expect() {
	want_msg=$1
	shift
	"$@" >/dev/full 2>"$err"
	rc=$?
	if [ $rc -eq 3 ] && [ "$(cat "$err")" = "$want_msg" ]; then
		echo "ok: $* >/dev/full: exit 3"
	else
		echo "FAIL: $* >/dev/full: exit $rc, said '$(cat "$err")', want exit 3 and '$want_msg'"
		fail=1
	fi
}

# A reader that went away ends ledctl silently, as it ends the core
# utilities: SIGPIPE kills it, or, with SIGPIPE ignored as a parent may
# leave it, the write's EPIPE ends it with exit 3 and no message.
closed_pipe() {
	python3 - "$ledctl" "$1" <<'EOF'
import os, signal, subprocess, sys
r, w = os.pipe()
os.close(r)
ignore = (lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN)) if sys.argv[2] == 'ignored' else None
p = subprocess.run([sys.argv[1], '--help'], stdout=w, stderr=subprocess.PIPE, preexec_fn=ignore)
print(p.returncode, repr(p.stderr.decode()))
EOF
}
for sigpipe in default ignored; do
	want="-13 ''"
	[ $sigpipe = default ] || want="3 ''"
	got=$(closed_pipe $sigpipe)
	if [ "$got" = "$want" ]; then
		echo "ok: ledctl --help into a closed pipe, SIGPIPE $sigpipe: exit and stderr $got"
	else
		echo "FAIL: ledctl --help into a closed pipe, SIGPIPE $sigpipe: exit and stderr $got, want $want"
		fail=1
	fi
done

full="standard output: No space left on device"
expect "ledctl: $full" "$ledctl" --help
expect "ledctl: $full" "$ledctl" set --help
expect "ledctl: $full" "$ledctl" --version
expect "ledsim: $full" "$ledsim" --help
expect "ledsim: $full" "$ledsim" -q --script "$script" --report-at 1s
expect "ledsim: $full" "$ledsim" --script "$script"
exit $fail
