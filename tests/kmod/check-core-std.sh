#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-only
#
# Compiles every core file as strict C++11 (-std=c++11 -pedantic -Werror)
# with the module's freestanding flags, as the gcc 4.8 to 5.x of the
# board's SDKs would see it, so that a newer language feature or a
# compiler extension fails here first.
#
# Usage: tests/kmod/check-core-std.sh OUT_DIR [FLAG...]
#   FLAG  further compiler flags (the project's warnings)
# Environment:
#   CORE_SRC  the tree whose core folders (core.mk) hold the core
#             (default: this repository)
#   CXX  the C++ compiler (default g++); installed with scripts/deps.sh
#        under its own name when it is missing (g++-11)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=tests/kmod/core.sh
. "$here/core.sh"
out=$(mkdir -p "${1:?usage: check-core-std.sh OUT_DIR [FLAG...]}" && cd "$1" && pwd)
shift
cxx=${CXX:-g++}
command -v "$cxx" >/dev/null || "$root/scripts/deps.sh" "$cxx"

# shellcheck disable=SC2207
flags=(-std=c++11 -pedantic -Werror $(core_fact LED_CORE_CXXFLAGS) $(core_includes)
	-D__KERNEL__ -DMODULE -O2 "$@")

srcs=$(core_sources) || srcs=
[ -n "$srcs" ] || { echo "check-core-std: no core files found under $core" >&2; exit 1; }
n=0
cd "$core"
for s in $srcs; do
	mkdir -p "$out/$(dirname "$s")"
	"$cxx" "${flags[@]}" -c -o "$out/${s%.cpp}.o" "$s"
	n=$((n + 1))
done
echo "check-core-std: $n core files compile as C++11 with $("$cxx" -dumpfullversion 2>/dev/null || "$cxx" -dumpversion)"
