#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# ledsim's command line as a script uses it:
#   1. A command that asks for data (report --json, --tsv, status --json)
#      leaves the data alone on standard output, for jq and the like; its
#      result line goes to standard error.
#   2. -q drops the result lines, never a command's own output.
#   3. help, help COMMAND, COMMAND --help and --help print help, exit 0.
#   4. ledsim's options after the command, and "--" before it.
#   5. A script on standard input is "stdin" in messages, as in ledctl's.
#
# usage: cli.sh LEDSIM WORKDIR
set -uo pipefail
ledsim=$1 work=$2
mkdir -p "$work" || exit 2
fail=0
bad() { echo "FAIL: $*"; fail=1; }
ok() { echo "ok: $*"; }

# 1.
n=$("$ledsim" report --json 2>"$work/err" | jq length) ||
	bad "report --json: jq could not read standard output"
[ "$n" = 18 ] && grep -q '^\[ *0\.00 s\] report --json -> 0 LED_OK$' "$work/err" &&
	ok "report --json: 18 rows through jq, the result line on stderr" ||
	bad "report --json: $n rows through jq, stderr: $(cat "$work/err")"
"$ledsim" report --tsv >"$work/tsv" 2>/dev/null
[ "$(wc -l <"$work/tsv")" = 19 ] && ! grep -q 'LED_OK' "$work/tsv" &&
	ok "report --tsv: a header and 18 rows alone" ||
	bad "report --tsv wrote: $(head -n 3 "$work/tsv")"
state=$("$ledsim" status 2 --json 2>/dev/null | jq -r .state)
[ "$state" = dark ] && ok "status 2 --json: jq reads state '$state'" ||
	bad "status 2 --json: jq read '$state'"

# 2.
out=$("$ledsim" -q status 2 2>&1)
[ "$out" = "LED 2: dark, off (0x1)" ] && ok "-q status 2: '$out'" ||
	bad "-q status 2 printed '$out'"

# 3.
while IFS='|' read -r args want; do
	# shellcheck disable=SC2086
	out=$("$ledsim" $args 2>&1)
	rc=$?
	[ $rc -eq 0 ] && [ "$(head -n 1 <<<"$out")" = "$want" ] &&
		ok "ledsim $args: '$want'" ||
		bad "ledsim $args: exit $rc, first line '$(head -n 1 <<<"$out")', want '$want'"
done <<-'EOF2'
	help|usage: ledsim [OPTIONS] [COMMAND ARGS...]
	--help|usage: ledsim [OPTIONS] [COMMAND ARGS...]
	help set|Usage: ledsim set IDX COLOR
	set --help|Usage: ledsim set IDX COLOR
	--help pattern|Usage: ledsim pattern IDX PATTERN LEN LOW HIGH SPEED TIMES END
EOF2

# 4.
rm -f "$work/after.vcd"
out=$("$ledsim" set 2 red --vcd "$work/after.vcd" -q 2>&1)
[ $? -eq 0 ] && [ -s "$work/after.vcd" ] && [ -z "$out" ] &&
	ok "set 2 red --vcd FILE -q: the dump written, nothing printed" ||
	bad "set 2 red --vcd FILE -q: '$out', dump $(ls -l "$work/after.vcd" 2>&1)"
out=$("$ledsim" --hz 250 -- set 2 red 2>&1)
[ "$out" = "[     0.00 s] set 2 red -> 0 LED_OK" ] && ok "-- set 2 red: '$out'" ||
	bad "-- set 2 red printed '$out'"
out=$("$ledsim" set 2 red --frob 2>&1)
[ $? -eq 2 ] && grep -q "unknown option '--frob'" <<<"$out" &&
	ok "set 2 red --frob: refused" || bad "set 2 red --frob: '$out'"

# 5.
out=$(printf 'set 2 red\nfrob 1\n' | "$ledsim" --script - 2>&1)
[ $? -eq 2 ] && grep -q "^ledsim: stdin:2: unknown command 'frob'" <<<"$out" &&
	ok "a script on stdin: '$out'" || bad "a script on stdin: '$out'"
exit $fail
