#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-only
# cmake --install into a fresh prefix installs ledctl, the user header, both
# manual pages and led_drv.pc, and a program built with
# `pkg-config --cflags led_drv` compiles against the installed header.
# Usage: install.sh BUILD_DIR WORK_DIR VERSION
set -eu
build=$1 work=$2 version=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
command -v pkg-config >/dev/null || "$root/scripts/deps.sh" pkg-config
rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log"

fail() { echo "install: $*"; exit 1; }
for f in bin/ledctl include/linux/led_drv.h share/man/man1/ledctl.1 \
	share/man/man4/led_drv.4 share/pkgconfig/led_drv.pc; do
	[ -f "$prefix/$f" ] || fail "missing $f (log: $work/install.log)"
done
[ "$("$prefix/bin/ledctl" --version)" = "ledctl $version" ] || fail "ledctl --version"

export PKG_CONFIG_PATH="$prefix/share/pkgconfig"
[ "$(pkg-config --modversion led_drv)" = "$version" ] || fail "pkg-config --modversion"
cflags=$(pkg-config --cflags led_drv)
incdir=$(echo $cflags | sed -n 's/^-I//p')
[ -n "$incdir" ] && [ "$(cd "$incdir" && pwd)" = "$(cd "$prefix/include" && pwd)" ] ||
	fail "cflags '$cflags' do not name the installed include folder"

cat >"$work/uses_header.c" <<'PROG'
#include <string.h>
#include <sys/ioctl.h>
#include <linux/led_drv.h>

int main(void)
{
	struct led_set_req set = { 2, LED_COLOR_GREEN };
	struct led_blink_adv_req adv;

	memset(&adv, 0, sizeof(adv));
	adv.pattern = 0x2d;
	adv.times = LED_TIMES_ENDLESS;
	return (LED_IOC_SIZE(LED_IOC_SET) == sizeof(set) && sizeof(adv) == 40) ? 0 : 1;
}
PROG
cc -std=c11 -Wall -Wextra -Werror $cflags -o "$work/uses_header" "$work/uses_header.c"
"$work/uses_header" || fail "the program built against the installed header failed"
c++ -std=c++11 -Wall -Wextra -Werror -x c++ $cflags -fsyntax-only "$work/uses_header.c"
echo "install: ledctl, header, pages and led_drv.pc installed; the program built with them"
