#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-only
# The manual pages pass mandoc's lint with warnings on: it must print
# nothing.  Usage: man-lint.sh PAGE...
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
command -v mandoc >/dev/null || "$root/scripts/deps.sh" mandoc
out=$(mandoc -Tlint -Wwarning "$@" 2>&1) || true
if [ -n "$out" ]; then
	echo "$out"
	exit 1
fi
for page in "$@"; do
	# Each page renders to text with its NAME section.
	mandoc -Tascii "$page" | sed "s/.$(printf '\b')//g" | grep -q '^NAME' ||
		{ echo "$page: renders without NAME"; exit 1; }
done
echo "man-lint: $# pages clean"
