# SPDX-License-Identifier: GPL-2.0-only
# shellcheck shell=bash disable=SC2154,SC1090
# (the profile_<key> variables are set by an eval; the profiles are
# sourced by name)
# The VM profiles: one file tests/vm/kernels/<name>.vm for each kernel the
# VM harness boots, sourced as shell (see README).  build-kernel.sh and
# tests/vm/lib.sh source this file; CMake runs it:
#
#   bash profile.sh --cmake       every profile's keys, "name key value"
#   bash profile.sh --find KEY    the profiles with KEY=yes, one a line
#
# vm_profile NAME loads tests/vm/kernels/NAME.vm into profile_<key>
# variables and checks them; it prints why and fails on a bad profile.

vm_profile_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
vm_profile_keys="arch cross_compile kernel fragments patches image qemu append timeout
	gates agree default board"

vm_profile_names() {
	local f
	for f in "$vm_profile_dir"/*.vm; do
		[ -f "$f" ] || continue
		f=${f##*/}
		echo "${f%.vm}"
	done
}

vm_profile() {
	local name=$1 f=$vm_profile_dir/$1.vm k v out
	[[ $name =~ ^[a-z0-9][a-z0-9_-]*$ ]] && [ -f "$f" ] || {
		echo "no VM profile '$name'; the profiles are: $(vm_profile_names | paste -sd' ')" >&2
		return 1
	}
	# Sourced in a subshell, so that a profile sets nothing but its keys.
	# shellcheck disable=SC2086
	out=$(
		unset $vm_profile_keys
		. "$f" || exit 1
		for k in $vm_profile_keys; do
			printf 'profile_%s=%q\n' "$k" "${!k:-}"
		done
	) || { echo "VM profile $name: $f does not load" >&2; return 1; }
	eval "$out"
	profile_name=$name
	local bad=()
	[[ $profile_arch =~ ^(x86_64|mips)$ ]] || bad+=("arch '$profile_arch' is not x86_64 or mips")
	[ -n "$profile_qemu" ] || bad+=("no qemu command")
	[[ $profile_timeout =~ ^[1-9][0-9]*$ ]] || bad+=("timeout '$profile_timeout' is not a number of seconds")
	for k in gates agree default board; do
		v=profile_$k
		[[ ${!v} =~ ^(yes|no|)$ ]] || bad+=("$k '${!v}' is not yes or no")
		[ -n "${!v}" ] || printf -v "$v" no
	done
	case $profile_kernel in
	debian) ;;
	source)
		[ -n "$profile_fragments" ] || bad+=("a kernel from source needs its fragments")
		[ -n "$profile_image" ] || bad+=("a kernel from source needs its image's path")
		for v in $profile_fragments $profile_patches; do
			[ -f "$vm_profile_dir/$v" ] || bad+=("no $vm_profile_dir/$v")
		done
		;;
	"") bad+=("no kernel (debian, source or the name of a profile)") ;;
	*)
		[ "$profile_kernel" != "$name" ] && [ -f "$vm_profile_dir/$profile_kernel.vm" ] &&
			[ "$(unset kernel; . "$vm_profile_dir/$profile_kernel.vm"; echo "${kernel:-}")" = source ] ||
			bad+=("kernel '$profile_kernel' is not debian, source or a profile that builds one")
		;;
	esac
	if [ ${#bad[@]} -ne 0 ]; then
		printf "VM profile $name: %s\n" "${bad[@]}" >&2
		return 1
	fi
}

# vm_profile_build: the name of the kernel build the loaded profile boots
# (its own, or the profile its kernel key names); empty for Debian's.
vm_profile_build() {
	case $profile_kernel in
	debian) ;;
	source) echo "$profile_name" ;;
	*) echo "$profile_kernel" ;;
	esac
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
	set -u
	case ${1:-} in
	--cmake)
		for n in $(vm_profile_names); do
			vm_profile "$n" || exit 1
			for k in $vm_profile_keys build; do
				v=profile_$k
				if [ "$k" = build ]; then v=$(vm_profile_build); else v=${!v}; fi
				printf '%s %s %s\n' "$n" "$k" "$v"
			done
		done
		;;
	--find)
		for n in $(vm_profile_names); do
			vm_profile "$n" || exit 1
			v=profile_${2:?--find KEY}
			[ "${!v:-}" != yes ] || echo "$n"
		done
		;;
	*) echo "usage: profile.sh --cmake | --find KEY" >&2; exit 2 ;;
	esac
fi
