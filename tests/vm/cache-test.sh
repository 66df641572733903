#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# The download cache under runs that share it: two fetches of Debian's
# kernel package started at once into an empty cache both succeed with the
# same entry, and download it once; a fetch that fails or is killed leaves
# no entry, and the next one makes it whole.  A small package built here
# stands in for Debian's and a slow copy for apt-get download, so the test
# needs no network.
#   tests/vm/cache-test.sh WORKDIR
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
work=$(mkdir -p "${1:?usage: cache-test.sh WORKDIR}" && cd "$1" && pwd)
ver=6.1.0-99
fail=0
bad() { echo "FAIL: $*"; fail=1; }

# The stand-in package: an image, its config and map, and the LED modules
# (one of them uncompressed, as older packages ship them).
rm -rf "${work:?}"/* && mkdir -p "$work/pkg/DEBIAN" || exit 2
mods=$work/pkg/lib/modules/$ver-amd64/kernel/drivers/leds
mkdir -p "$work/pkg/boot" "$mods/trigger" || exit 2
head -c 3000000 /dev/urandom >"$work/pkg/boot/vmlinuz-$ver-amd64"
echo "CONFIG_HZ=250" >"$work/pkg/boot/config-$ver-amd64"
echo "ffffffff81000000 T _text" >"$work/pkg/boot/System.map-$ver-amd64"
for t in timer oneshot heartbeat default-on pattern; do
	echo "ledtrig-$t module" | xz >"$mods/trigger/ledtrig-$t.ko.xz"
done
echo "leds-gpio module" >"$mods/leds-gpio.ko"
printf 'Package: linux-image-%s-amd64\nVersion: 1\nArchitecture: all\nMaintainer: none <none@example.org>\nDescription: stand-in\n' \
	"$ver" >"$work/pkg/DEBIAN/control"
dpkg-deb -Zxz -b "$work/pkg" "$work/linux-image-$ver-amd64_1_all.deb" >/dev/null || exit 2

# The stand-in download: counts itself, then copies the package in two
# halves with a pause between, as a slow network would.
cat >"$work/download" <<-DL
	#!/bin/bash
	echo "\$1" >>"$work/downloads"
	[ -e "$work/offline" ] && exit 100
	deb=$work/linux-image-$ver-amd64_1_all.deb
	size=\$(stat -c %s "\$deb")
	head -c \$((size / 2)) "\$deb" >"\${deb##*/}"
	sleep "\${DL_PAUSE:-1}"
	tail -c +\$((size / 2 + 1)) "\$deb" >>"\${deb##*/}"
DL
chmod +x "$work/download"

# fetch CACHE OUT: one run of the harness's fetch; prints the entry's files
# and their checksums to OUT.
fetch() {
	LED_DRV_CACHE=$1 VM_APT_DOWNLOAD=$work/download bash -c '
		. "$0/lib.sh" && vm_fetch_debian_image "$1" &&
		cd "$VM_DEBIAN_IMAGE" && find . -type f | LC_ALL=C sort | xargs sha256sum' \
		"$here" "$ver" >"$2" 2>"$2.err"
}

# What the entry must hold: the package's files where the VMs look.
(cd "$work/pkg" && {
	sha256sum "boot/vmlinuz-$ver-amd64" "boot/config-$ver-amd64" "boot/System.map-$ver-amd64"
	for t in timer oneshot heartbeat default-on pattern; do
		xz -dc "${mods#"$work/pkg/"}/trigger/ledtrig-$t.ko.xz" |
			sha256sum | sed "s|-\$|ledtrig/ledtrig-$t.ko|"
	done
	sha256sum <"${mods#"$work/pkg/"}/leds-gpio.ko" | sed 's|-$|leds/leds-gpio.ko|'
} | sed 's|  \([^.]\)|  ./\1|' >"$work/entry.raw")
(echo "$(sha256sum </dev/null | cut -c1-64)  ./.complete"; cat "$work/entry.raw") |
	sort -k2 >"$work/expected"

# leftovers CACHE: anything in the cache besides entries and their locks.
leftovers() {
	find "$1" -mindepth 2 -maxdepth 2 ! -name "$ver" ! -name "$ver.lock"
}

# 1. Two fetches at once into an empty cache.
c=$work/cache-parallel
fetch "$c" "$work/a.out" & a=$!
fetch "$c" "$work/b.out" & b=$!
wait $a || bad "first of two parallel fetches failed: $(tail -n 3 "$work/a.out.err")"
wait $b || bad "second of two parallel fetches failed: $(tail -n 3 "$work/b.out.err")"
sort -k2 "$work/a.out" | cmp -s - "$work/expected" ||
	bad "first fetch's entry differs from the package: $(sort -k2 "$work/a.out" | diff - "$work/expected" | head -n 5)"
cmp -s "$work/a.out" "$work/b.out" ||
	bad "the two fetches saw different entries: $(diff "$work/a.out" "$work/b.out" | head -n 5)"
n=$(wc -l <"$work/downloads")
[ "$n" -eq 1 ] || bad "two parallel fetches downloaded the package $n times"
[ -z "$(leftovers "$c")" ] || bad "left in the cache: $(leftovers "$c")"

# 2. A failed download leaves no entry; the next fetch makes it whole.
c=$work/cache-failed
touch "$work/offline"
fetch "$c" "$work/f.out" && bad "a fetch whose download failed succeeded"
rm "$work/offline"
[ -z "$(leftovers "$c")" ] || bad "a failed fetch left: $(leftovers "$c")"
fetch "$c" "$work/g.out" || bad "fetch after a failed one failed: $(tail -n 3 "$work/g.out.err")"
sort -k2 "$work/g.out" | cmp -s - "$work/expected" || bad "entry after a failed fetch is not the package"

# 3. A fetch killed in mid-download: the next one neither waits for it
# nor takes its half-made folder.
c=$work/cache-killed
: >"$work/downloads"
DL_PAUSE=30 setsid bash -c "$(declare -f fetch); work=$work here=$here ver=$ver; fetch $c $work/k.out" &
k=$!
for _ in $(seq 1 100); do [ -s "$work/downloads" ] && break; sleep 0.1; done
sleep 0.3
t0=$SECONDS
kill -9 -- -$k 2>/dev/null
wait $k 2>/dev/null
fetch "$c" "$work/h.out" || bad "fetch after a killed one failed: $(tail -n 3 "$work/h.out.err")"
[ $((SECONDS - t0)) -lt 20 ] || bad "the kill did not end the fetch, or the next one waited for it ($((SECONDS - t0)) s)"
sort -k2 "$work/h.out" | cmp -s - "$work/expected" || bad "entry after a killed fetch is not the package"
[ -z "$(leftovers "$c")" ] || bad "a killed fetch left: $(leftovers "$c")"

[ $fail -eq 0 ] && echo "cache-test: parallel, failed and killed fetches all leave one whole entry"
exit $fail
