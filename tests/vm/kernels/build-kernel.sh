#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Builds a test kernel from Debian's linux-source-6.1 and keeps it in a cache.
#
# Usage: tests/vm/kernels/build-kernel.sh <name>
#   name: a profile <name>.vm of this folder whose kernel is built from
#         source (or one that boots another profile's kernel: that one)
#   env:  LED_DRV_CACHE  cache root (default ~/.cache/led_drv)
#         JOBS           parallel make jobs (default: nproc)
#
# The config is tinyconfig plus the profile's fragments, merged in their
# order; its patches are applied to the extracted source (patch -p1).
# They change the test kernel only, never what the module builds against
# on the board.
#
# Progress goes to stderr; make's output goes to <dir>/build.log. On success
# the last lines of stdout are:
#   ARCH=...  CROSS_COMPILE=...  KERNEL=<image for qemu -kernel>  KDIR=<O= dir>
# KDIR works for out-of-tree modules:  make -C $KDIR M=$PWD ARCH=.. CROSS_COMPILE=..
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../../.." && pwd)
tarball=/usr/src/linux-source-6.1.tar.xz

die() { echo "build-kernel: $*" >&2; exit 1; }
note() { echo "build-kernel: $*" >&2; }

# shellcheck source=tests/vm/kernels/profile.sh
. "$here/profile.sh"
[ $# -eq 1 ] || die "usage: $0 <name>; the profiles are: $(vm_profile_names | paste -sd' ')"
vm_profile "$1" || exit 1
name=$(vm_profile_build)
[ -n "$name" ] || die "$1's kernel is Debian's prebuilt image; there is nothing to build"
[ "$name" = "$1" ] || vm_profile "$name" || exit 1
t_begin=$(date +%s)

arch=$profile_arch cross=$profile_cross_compile image=$profile_image
pkgs=(gcc${cross:+-${cross%-}})
fragments=() patches=()
for f in $profile_fragments; do fragments+=("$here/$f"); done
for f in $profile_patches; do patches+=("$here/$f"); done

stage_start=0
stage() { stage_name=$1; stage_start=$(date +%s.%N); note "[$stage_name] ..."; }
stage_end() {
	local t
	t=$(echo "$(date +%s.%N) - $stage_start" | bc)
	printf 'build-kernel: [%s] %.1f s\n' "$stage_name" "$t" >&2
	# Stages of a second or more only: a cached kernel's lookup is not news.
	[ -z "${LED_DRV_TIMES:-}" ] || [ "$(echo "$t < 1" | bc)" = 1 ] ||
		printf '%-44s %5.0f s\n' "  kernel $name: $stage_name" "$t" >>"$LED_DRV_TIMES"
}

apply_patches() {
	local p
	for p in "${patches[@]}"; do
		patch -d "$src" -p1 --forward --batch <"$p" >>"$log" 2>&1 ||
			die "patch $p does not apply to $srcver (see $log)"
	done
}

kmake() { make -C "$src" O="$build" ARCH="$arch" CROSS_COMPILE="$cross" "$@"; }

configure() {
	kmake tinyconfig
	"$src/scripts/kconfig/merge_config.sh" -m -O "$build" "$build/.config" "${fragments[@]}"
	kmake olddefconfig
}

# Every line of the fragments must hold in the final .config; Kconfig drops
# options whose dependencies are missing without a word.
verify_config() {
	local line sym want got missing=()
	while IFS= read -r line; do
		if [[ $line =~ ^(CONFIG_[A-Za-z0-9_]+)=(.*)$ ]]; then
			sym=${BASH_REMATCH[1]} want=${BASH_REMATCH[2]}
		elif [[ $line =~ ^#\ (CONFIG_[A-Za-z0-9_]+)\ is\ not\ set$ ]]; then
			sym=${BASH_REMATCH[1]} want=n
		else
			continue
		fi
		got=$(sed -n "s/^$sym=//p" "$build/.config")
		[ -n "$got" ] || got=n
		[ "$got" = "$want" ] || missing+=("$sym: asked $want, got $got")
	done < <(cat "${fragments[@]}")
	if [ ${#missing[@]} -ne 0 ]; then
		printf 'build-kernel:   %s\n' "${missing[@]}" >&2
		die "${#missing[@]} option(s) of the fragments did not stick (see $build/.config)"
	fi
}

build_kernel() {
	kmake -j"$jobs" all
	[ -f "$build/Module.symvers" ] || die "no Module.symvers in $build"
	[ -f "$build/$image" ] || die "no $image in $build"
}

# --- dependencies -----------------------------------------------------------
stage deps
"$repo/scripts/deps.sh" linux-source-6.1 "${pkgs[@]}" make bc bison flex patch \
	libelf-dev libssl-dev cpio xz-utils util-linux >&2
[ -f "$tarball" ] || die "$tarball missing after installing linux-source-6.1"
stage_end

jobs=${JOBS:-$(nproc)}
srcver=$(dpkg-query -W -f='${Version}' linux-source-6.1)
cc_id=$("${cross}gcc" --version | head -n1)

# The key covers what decides the result: source package version, fragments,
# patches, compiler and the steps above (function bodies, not comments).
key=$({
	echo "$name $arch $cross $image"
	echo "$cc_id"
	cat "${fragments[@]}"
	# Kernels without patches keep the key they had before patches existed.
	[ ${#patches[@]} -eq 0 ] || { cat "${patches[@]}"; declare -f apply_patches; }
	declare -f kmake configure build_kernel
} | sha256sum | cut -c1-16)

cache=${LED_DRV_CACHE:-$HOME/.cache/led_drv}/kernels
dir=$cache/$name-$srcver-$key
build=$dir/build
# The extracted source is shared by every kernel with the same patches
# (each builds in its own O= tree, which leaves the source untouched):
# extracting takes a core for a minute or more, and 1.3 GB.
srckey=$({
	echo "$srcver"
	[ ${#patches[@]} -eq 0 ] || { cat "${patches[@]}"; declare -f apply_patches; }
} | sha256sum | cut -c1-16)
src=$cache/src-$srcver-$srckey
log=$dir/build.log
mkdir -p "$cache"

# Parallel callers of the same kernel wait for the first one.
exec 9>"$dir.lock"
if ! flock -n 9; then
	note "waiting for another build of $dir"
	flock 9
fi

# Builds of this kernel that never finished only take space.  The version
# starts with a digit, so <name>-debug-* is not taken for a build of <name>.
# Their lock files stay: a run that opened one before it was unlinked
# would hold a lock that a later run, opening a new file, does not see.
shopt -s nullglob
for d in "$cache/$name-"[0-9]*/; do
	d=${d%/}
	[ "$d" != "$dir" ] && [ ! -f "$d/.complete" ] || continue
	( flock -n 9 || exit 0; note "removing unfinished $d"; rm -rf "$d" ) 9>"$d.lock"
done
shopt -u nullglob

# The run's list of slow steps (scripts/test.sh prints it at the end).
record_time() {
	[ -n "${LED_DRV_TIMES:-}" ] || return 0
	printf '%-44s %5d s\n' "kernel $name ($1)" $(($(date +%s) - t_begin)) >>"$LED_DRV_TIMES"
}

if [ -f "$dir/.complete" ]; then
	note "cached: $dir"
	record_time cached
else
	mkdir -p "$dir"
	: >"$log"
	note "building $name ($srcver, key $key, -j$jobs) in $dir; log: $log"
	trap 'note "failed; last lines of $log:"; tail -n 30 "$log" >&2' ERR

	# A build begun before the source was shared holds its own copy.
	[ ! -d "$dir/src" ] || rm -rf "$dir"/{src,build,.extracted,.configured}

	# One extraction at a time per tree; kernels that share it wait for
	# it.  A tree is only ever removed while it lacks .extracted.
	exec 8>"$src.lock"
	flock 8
	if [ ! -f "$src/.extracted" ]; then
		stage extract
		rm -rf "$src" && mkdir -p "$src"
		tar -xf "$tarball" -C "$src" --strip-components=1
		apply_patches
		touch "$src/.extracted"
		stage_end
	fi
	exec 8>&-

	if [ ! -f "$dir/.configured" ]; then
		stage configure
		mkdir -p "$build"
		configure >>"$log" 2>&1
		verify_config
		touch "$dir/.configured"
		stage_end
	fi

	stage "build -j$jobs"
	build_kernel >>"$log" 2>&1
	stage_end

	trap - ERR
	{
		echo "name=$name"
		echo "srcver=$srcver"
		echo "kernelrelease=$(kmake -s kernelrelease 2>/dev/null)"
		echo "key=$key"
	} >"$dir/.complete"
	record_time "built -j$jobs"
fi

echo "ARCH=$arch"
echo "CROSS_COMPILE=$cross"
echo "KERNEL=$build/$image"
echo "KDIR=$build"
