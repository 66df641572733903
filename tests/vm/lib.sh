# SPDX-License-Identifier: GPL-2.0-only
# Shared steps of the VM harness (sourced by run.sh and demo.sh):
# fetch a kernel, build the modules and the static test programs, pack an
# initramfs and boot it under qemu with a hard timeout.
#
# The machine and its kernel come from a profile, tests/vm/kernels/<name>.vm
# (arch, cross compiler, where the kernel comes from, qemu command, kernel
# command line, timeout); the environment chooses it and overrides parts:
#
#   VM_PROFILE   the profile's name (default: the one with default=yes)
#   VM_KERNEL    kernel image to boot (default: the profile's, fetched from
#                Debian or built by kernels/build-kernel.sh)
#   VM_KDIR      kernel build tree for the modules (Debian's headers, or the
#                build's O= tree)
#   VM_CONFIG    the kernel's config, where neither VM_KDIR nor the image's
#                folder has it (Debian's: its boot/config-<ver>-amd64)
#   VM_QEMU      qemu command without -kernel/-initrd/-append (default: the
#                profile's)
#   VM_APPEND    kernel command line added to the profile's
#   VM_HZ        expected tick rate; read from the kernel's config if found
#   VM_CC        C compiler for the static programs (default: the profile's
#                cross compiler's gcc)
#   VM_CXX       C++ compiler for the core's files the suite links and for the
#                static ledctl (default: the profile's cross compiler's g++)
#   VM_CXX32     x86_64 only: C++ compiler of the static i386 ledctl32, for
#                32-bit callers of the control file (default
#                i686-linux-gnu-g++; "none" builds none)
#   VM_EXTRA_SRC more C sources linked into the VM's init (the demo's)
#   VM_MODULES   folder holding prebuilt gpio_drv.ko and led_drv.ko
#   VM_BUSYBOX   busybox binary to pack (x86_64 default /bin/busybox;
#                "none" packs none)
#   VM_TRACE_CMD x86_64 only: folder whose tree/ (bin/trace-cmd and the
#                libraries it runs with) is packed (default: Debian's
#                trace-cmd and its libraries, fetched and cached; "none"
#                packs none)
#   VM_TIMEOUT   seconds before qemu is killed (default: the profile's)
#   VM_GROUPS    comma list of suite groups (default all)
#   VM_CLASS     y: led_drv built with LED_DRV_CLASS=y, its LEDs in the
#                kernel's LED class; n: without.  Default: y where the
#                kernel's config has CONFIG_LEDS_CLASS
#   VM_LEDTRIG   folder of LED trigger modules (*.ko) to pack and load
#                (x86_64: Debian's, from the kernel package, cached)
#   VM_WORK      build and log folder (default build/vm-<profile> in the
#                repository; ctest gives each test one in its build tree)
#   VM_PROGRAMS  where the static programs are built once and shared by the
#                VMs of a tree (default build/vm-programs in the repository)
#   LED_DRV_CACHE  download cache (default ~/.cache/led_drv); runs may share it
#   LED_DRV_KVER Debian's kernel version, 6.1.0-NN (default: the newest one
#                cached with its headers installed, else the newest
#                installable)
#   VM_APT_DOWNLOAD  command that downloads a Debian package by name into
#                the current folder (default apt-get download -q)

VM_REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
LED_DRV_CACHE=${LED_DRV_CACHE:-$HOME/.cache/led_drv}

vm_say() { printf '[vm] %s\n' "$*" >&2; }
vm_die() { printf '[vm] error: %s\n' "$*" >&2; exit 2; }

# shellcheck source=tests/vm/kernels/profile.sh
. "$VM_REPO/tests/vm/kernels/profile.sh"
VM_PROFILE=${VM_PROFILE:-$(vm_profile_names | while read -r n; do
	vm_profile "$n" && [ "$profile_default" = yes ] && echo "$n"; done | head -n 1)}
vm_profile "$VM_PROFILE" || exit 2
# The arch is the profile's; one given apart from it would be ignored.
[ -z "${VM_ARCH:-}" ] || [ "$VM_ARCH" = "$profile_arch" ] ||
	vm_die "VM_ARCH=$VM_ARCH, but profile $VM_PROFILE is $profile_arch: name the profile (run.sh --kernel NAME)"
VM_ARCH=$profile_arch
VM_QEMU=${VM_QEMU:-$profile_qemu}
VM_APPEND="$profile_append${VM_APPEND:+ $VM_APPEND}"
VM_TIMEOUT=${VM_TIMEOUT:-$profile_timeout}
VM_WORK=${VM_WORK:-$VM_REPO/build/vm-$VM_PROFILE}

# Runs one named stage and prints its wall time.
vm_stage() {
	local name=$1 t0 t1 rc
	shift
	t0=$(date +%s%N)
	"$@"
	rc=$?
	t1=$(date +%s%N)
	printf '[vm] stage %-9s %4d.%01d s%s\n' "$name" $(((t1 - t0) / 1000000000)) \
		$(((t1 - t0) / 100000000 % 10)) \
		"$([ $rc -eq 0 ] || echo " (failed, status $rc)")" >&2
	return $rc
}

# scripts/deps.sh, retried while another apt run holds the dpkg lock.
vm_deps() {
	local i
	for i in $(seq 1 30); do
		bash "$VM_REPO/scripts/deps.sh" "$@" && return 0
		vm_say "package install failed (dpkg lock busy?); retrying in 10 s"
		sleep 10
	done
	return 1
}

vm_host_tools() {
	local pkgs=(cpio gzip xz-utils)
	case $VM_ARCH in
	x86_64)
		pkgs+=(qemu-system-x86 busybox-static gcc g++ libc6-dev make)
		# The i386 ledctl32: Debian's cross compiler, as its gcc-multilib
		# would remove the MIPS cross compilers.
		[ "${VM_CXX32:-}" = none ] || pkgs+=(g++-i686-linux-gnu)
		;;
	mips) pkgs+=(qemu-system-mips gcc-mips-linux-gnu g++-mips-linux-gnu libc6-dev-mips-cross) ;;
	*) vm_die "unknown VM_ARCH '$VM_ARCH'" ;;
	esac
	vm_deps "${pkgs[@]}"
}

# vm_cache_entry DIR FILL [ARG...]: makes the cache entry DIR once, safely
# beside other runs that share the cache.  FILL ARG... runs in a subshell
# with a private empty folder as its last argument and fills it; only when
# it succeeds does that folder become DIR, by one rename, with a .complete
# mark inside.  Makers of one entry take turns on DIR.lock, and whoever
# comes second finds DIR complete; a failed or killed FILL leaves no DIR,
# and its folder is removed by the next maker.
vm_cache_entry() {
	local dir=$1 fd tmp rc=0
	shift
	[ -f "$dir/.complete" ] && return 0
	mkdir -p "$(dirname "$dir")" && exec {fd}>"$dir.lock" || return 1
	flock -n "$fd" || { vm_say "waiting for another run to fill $dir"; flock "$fd"; }
	if [ ! -f "$dir/.complete" ]; then
		# Folders left here by a killed maker: only the lock holder makes them.
		rm -rf "$dir".tmp.* && tmp=$(mktemp -d "$dir.tmp.XXXXXX") &&
			chmod 755 "$tmp" || rc=1
		if [ $rc -eq 0 ]; then
			("$@" "$tmp") && touch "$tmp/.complete" &&
				rm -rf "$dir" && mv -T "$tmp" "$dir" || rc=1
			[ $rc -eq 0 ] || rm -rf "$tmp"
		fi
	fi
	exec {fd}>&-
	return $rc
}

# One apt-get update a boot, in scripts/deps.sh's lock, as it does.
vm_apt_update() {
	local sudo=
	[ "$(id -u)" -eq 0 ] || sudo=sudo
	(
		flock 9
		[ -e /tmp/.led_drv_apt_updated ] ||
			{ $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq &&
				touch /tmp/.led_drv_apt_updated; }
	) 9>/tmp/.led_drv_apt.lock
}

# Newest Debian 6.1 kernel whose image and headers can both be installed.
vm_debian_kver() {
	if [ -n "${LED_DRV_KVER:-}" ]; then
		echo "$LED_DRV_KVER"
		return
	fi
	# Reuse what is cached or installed before asking apt.
	local v
	for v in $(ls "$LED_DRV_CACHE/debian-image" 2>/dev/null | sort -rV); do
		if [ -f "$LED_DRV_CACHE/debian-image/$v/.complete" ] &&
			[ -d "/usr/src/linux-headers-$v-amd64" ]; then
			echo "$v"
			return
		fi
	done
	vm_apt_update || return 1
	for v in $(apt-cache search --names-only '^linux-headers-6\.1\.0-[0-9]+-amd64$' |
		sed -n 's/^linux-headers-\(6\.1\.0-[0-9]*\)-amd64 .*/\1/p' | sort -rV); do
		# No grep -q in a pipe: under pipefail its early exit fails apt-cache.
		if [[ $(apt-cache policy "linux-image-$v-amd64") == *"Candidate: "[0-9]* ]]; then
			echo "$v"
			return
		fi
	done
	return 1
}

# The LED modules taken from Debian's kernel package: the triggers the
# class tests load, and the GPIO LED driver the benchmarks compare with.
VM_DEBIAN_TRIGGERS="timer oneshot heartbeat default-on pattern"

# vm_fill_debian_image VER DIR: downloads linux-image-VER-amd64 once
# ($VM_APT_DOWNLOAD, default "apt-get download -q", run in DIR with the
# package's name) and keeps what the VMs use of it: boot/ (the image, its
# config and symbol map), ledtrig/ (the trigger modules) and leds/
# (leds-gpio.ko), modules uncompressed.
vm_fill_debian_image() {
	local ver=$1 dir=$2 m f mods=$2/root/lib/modules/$1-amd64/kernel/drivers/leds
	(cd "$dir" && ${VM_APT_DOWNLOAD:-apt-get download -q} "linux-image-$ver-amd64") || return 1
	mkdir -p "$dir/root" "$dir/ledtrig" "$dir/leds" || return 1
	dpkg-deb --fsys-tarfile "$dir"/linux-image-*.deb |
		tar -x -C "$dir/root" --wildcards './boot/*' './lib/modules/*/drivers/leds/*' ||
		return 1
	mv "$dir/root/boot" "$dir/boot" || return 1
	for m in $VM_DEBIAN_TRIGGERS gpio; do
		if [ "$m" = gpio ]; then
			f=$(ls "$mods"/leds-gpio.ko* 2>/dev/null | head -n 1)
			m=leds/leds-gpio.ko
		else
			f=$(ls "$mods"/trigger/ledtrig-"$m".ko* 2>/dev/null | head -n 1)
			m=ledtrig/ledtrig-$m.ko
		fi
		[ -n "$f" ] || { vm_say "no ${m##*/} in linux-image-$ver-amd64"; return 1; }
		case $f in
		*.xz) xz -dc "$f" >"$dir/$m" ;;
		*) cp "$f" "$dir/$m" ;;
		esac || return 1
	done
	rm -rf "$dir/root" "$dir"/linux-image-*.deb
}

# vm_fetch_debian_image VER: Debian's kernel package VER, unpacked into the
# cache entry $LED_DRV_CACHE/debian-image/VER (VM_DEBIAN_IMAGE names it).
vm_fetch_debian_image() {
	VM_DEBIAN_IMAGE=$LED_DRV_CACHE/debian-image/$1
	[ -f "$VM_DEBIAN_IMAGE/.complete" ] && return 0
	vm_say "fetching linux-image-$1-amd64"
	vm_cache_entry "$VM_DEBIAN_IMAGE" vm_fill_debian_image "$1"
}

# Debian's kernel image, from the cache; its headers installed.  Debian's
# kernel has the LED class built in and its triggers as modules: the class
# tests load those of the same package.
vm_fetch_debian_kernel() {
	local ver dir
	ver=$(vm_debian_kver) || vm_die "no installable linux-image/linux-headers 6.1.0-NN-amd64 pair"
	vm_deps "linux-headers-$ver-amd64" || return 1
	vm_fetch_debian_image "$ver" || return 1
	dir=$VM_DEBIAN_IMAGE
	VM_KERNEL=${VM_KERNEL:-$dir/boot/vmlinuz-$ver-amd64}
	VM_KDIR=${VM_KDIR:-/usr/src/linux-headers-$ver-amd64}
	VM_LEDTRIG=${VM_LEDTRIG:-$dir/ledtrig}
	: "${VM_CONFIG:=$dir/boot/config-$ver-amd64}"
}

# Debian's trace-cmd for the VM: the program and, from their own Debian
# packages, the libraries it loads (found by their DT_NEEDED entries) and
# the dynamic loader, laid out as on Debian.  It records and reports the
# module's events in group trace.
VM_TRACE_CMD_PKGS="trace-cmd libtraceevent1 libtracefs1 libzstd1 libc6"

# vm_fill_trace_cmd DIR: downloads $VM_TRACE_CMD_PKGS ($VM_APT_DOWNLOAD, in
# DIR) and keeps, in DIR/tree, bin/trace-cmd, lib/x86_64-linux-gnu/ with
# every library it needs and its program interpreter's path (a link to the
# loader there); DIR/version is the package's version.
vm_fill_trace_cmd() {
	local dir=$1 deb root=$1/root tree=$1/tree libs=$1/tree/lib/x86_64-linux-gnu
	local want have lib f interp
	# shellcheck disable=SC2086
	(cd "$dir" && ${VM_APT_DOWNLOAD:-apt-get download -q} $VM_TRACE_CMD_PKGS) || return 1
	mkdir -p "$root" "$tree/bin" "$libs" || return 1
	for deb in "$dir"/*.deb; do
		dpkg-deb -x "$deb" "$root" || return 1
	done
	cp "$root/usr/bin/trace-cmd" "$tree/bin/" || return 1
	# The libraries it needs, and theirs, each from the packages.
	want=$(readelf -d "$tree/bin/trace-cmd" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
	have=
	while [ -n "$want" ]; do
		lib=${want%%$'\n'*}
		want=$(sed 1d <<<"$want")
		case " $have " in *" $lib "*) continue ;; esac
		f=$(find "$root" -name "$lib" \( -type f -o -type l \) | head -n 1)
		[ -n "$f" ] || { vm_say "trace-cmd needs $lib, which $VM_TRACE_CMD_PKGS lack"; return 1; }
		cp -L "$f" "$libs/$lib" || return 1
		have="$have $lib"
		want=$(printf '%s\n%s' "$want" \
			"$(readelf -d "$libs/$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')" | sed '/^$/d')
	done
	interp=$(readelf -l "$tree/bin/trace-cmd" |
		sed -n 's/.*Requesting program interpreter: \(.*\)]/\1/p')
	[ -f "$libs/${interp##*/}" ] && [ "${interp#/}" != "$interp" ] || {
		vm_say "trace-cmd's interpreter '$interp' is not among its libraries"
		return 1
	}
	if [ "$interp" != "/lib/x86_64-linux-gnu/${interp##*/}" ]; then
		mkdir -p "$tree${interp%/*}" &&
			ln -s "/lib/x86_64-linux-gnu/${interp##*/}" "$tree$interp" || return 1
	fi
	dpkg-deb -f "$dir"/trace-cmd_*.deb Version >"$dir/version" || return 1
	rm -rf "$root" "$dir"/*.deb
}

# vm_fetch_trace_cmd: VM_TRACE_CMD from the cache entry
# $LED_DRV_CACHE/trace-cmd/<version of Debian's package>; without the
# archive the VM goes without it, and its case says so.
vm_fetch_trace_cmd() {
	local ver dir
	[ -z "${VM_TRACE_CMD:-}" ] || return 0
	ver=$(apt-cache show --no-all-versions trace-cmd 2>/dev/null | sed -n 's/^Version: //p')
	if [ -z "$ver" ]; then
		vm_apt_update &&
			ver=$(apt-cache show --no-all-versions trace-cmd 2>/dev/null | sed -n 's/^Version: //p')
	fi
	dir=$LED_DRV_CACHE/trace-cmd/${ver:-none}
	if [ -z "$ver" ] || ! vm_cache_entry "$dir" vm_fill_trace_cmd; then
		vm_say "no trace-cmd for the VM (Debian's package could not be fetched)"
		VM_TRACE_CMD=none
		return 0
	fi
	VM_TRACE_CMD=$dir
}

# vm_kernel_config: prints the kernel's config file, the first there is of
# VM_CONFIG, the .config of VM_KDIR and the ones beside the image; fails
# when there is none.
vm_kernel_config() {
	local c image=${VM_KERNEL:-/nonexistent}
	for c in "${VM_CONFIG:-}" "${VM_KDIR:-/nonexistent}/.config" \
		"$(dirname "$image")/.config" "$(dirname "$image")/config-${image##*/vmlinuz-}"; do
		if [ -n "$c" ] && [ -f "$c" ]; then
			echo "$c"
			return 0
		fi
	done
	return 1
}

# The profile's kernel built from source (or found in the cache) by
# kernels/build-kernel.sh; VM_KERNEL and VM_KDIR as given win.
vm_build_kernel() {
	local out t0
	t0=$(date +%s)
	out=$(bash "$VM_REPO/tests/vm/kernels/build-kernel.sh" "$VM_PROFILE") ||
		vm_die "building the kernel of $VM_PROFILE failed"
	vm_say "kernel of $VM_PROFILE ready in $(($(date +%s) - t0)) s"
	VM_KERNEL=${VM_KERNEL:-$(sed -n 's/^KERNEL=//p' <<<"$out" | tail -n 1)}
	VM_KDIR=${VM_KDIR:-$(sed -n 's/^KDIR=//p' <<<"$out" | tail -n 1)}
}

vm_setup() {
	mkdir -p "$VM_WORK" || return 1
	vm_host_tools || return 1
	if [ -z "${VM_KERNEL:-}" ] || [ -z "${VM_KDIR:-}${VM_MODULES:-}" ]; then
		case $profile_kernel in
		debian) vm_fetch_debian_kernel || return 1 ;;
		*) vm_build_kernel ;;
		esac
	fi
	VM_CC=${VM_CC:-${profile_cross_compile}gcc}
	VM_CXX=${VM_CXX:-${profile_cross_compile}g++}
	[ "$VM_ARCH" != x86_64 ] || vm_fetch_trace_cmd
	[ -f "$VM_KERNEL" ] || vm_die "no kernel image at $VM_KERNEL"
	if [ -z "${VM_HZ:-}" ]; then
		local c
		c=$(vm_kernel_config) && VM_HZ=$(sed -n 's/^CONFIG_HZ=\([0-9]*\)$/\1/p' "$c")
	fi
	vm_say "profile=$VM_PROFILE arch=$VM_ARCH kernel=$VM_KERNEL kdir=${VM_KDIR:-} HZ=${VM_HZ:-?}"
}

# Builds gpio_drv.ko and led_drv.ko into $VM_WORK/modules.
vm_build_modules() {
	local out=$VM_WORK/modules
	if [ -n "${VM_MODULES:-}" ]; then
		[ -f "$VM_MODULES/gpio_drv.ko" ] && [ -f "$VM_MODULES/led_drv.ko" ] ||
			vm_die "VM_MODULES=$VM_MODULES lacks gpio_drv.ko or led_drv.ko"
		return 0
	fi
	local script=$VM_REPO/tests/kmod/build.sh
	[ -f "$script" ] || vm_die "no module build script at $script"
	rm -rf "$out" && mkdir -p "$out" || return 1
	local class=${VM_CLASS:-}
	if [ -z "$class" ]; then
		class=n
		grep -Eqs '^CONFIG_LEDS_CLASS=(y|m)$' "$VM_KDIR/.config" "${VM_CONFIG:-/nonexistent}" &&
			class=y
	fi
	[ "$class" = y ] || class=
	local env=(KDIR="$VM_KDIR" LED_DRV_CLASS="$class")
	[ -z "$profile_cross_compile" ] || env+=(ARCH="$VM_ARCH" CROSS_COMPILE="$profile_cross_compile")
	env "${env[@]}" bash "$script" "$out/build" >"$VM_WORK/modules.log" 2>&1 || {
		tail -n 40 "$VM_WORK/modules.log" >&2
		vm_say "module build failed; log in $VM_WORK/modules.log"
		return 1
	}
	cp "$out/build/gpio_drv/gpio_drv.ko" "$out/build/led_drv/led_drv.ko" "$out/" ||
		vm_die "module build made no gpio_drv.ko/led_drv.ko (log: $VM_WORK/modules.log)"
	# With the class, the suite's helper that sets LEDs from interrupts.
	if [ "$class" = y ]; then
		cp -r "$VM_REPO/tests/vm/irqset" "$out/irqset" &&
			make -C "$VM_KDIR" M="$out/irqset" "${env[@]:2}" modules \
				>>"$VM_WORK/modules.log" 2>&1 &&
			cp "$out/irqset/vmtest_irqset.ko" "$out/" || {
			tail -n 20 "$VM_WORK/modules.log" >&2
			vm_say "helper module build failed; log in $VM_WORK/modules.log"
			return 1
		}
	fi
	VM_MODULES=$out
}

# vm_compile OUT COMPILER ARG... -- SOURCE...: one object per source into
# OUT (OUT/<name>.o), ${JOBS:-nproc} compilers at a time.
vm_compile() {
	local out=$1 cmd=()
	shift
	while [ $# -gt 0 ] && [ "$1" != -- ]; do
		cmd+=("$1")
		shift
	done
	shift
	mkdir -p "$out" || return 1
	# shellcheck disable=SC2016
	printf '%s\0' "$@" | xargs -0 -r -n 1 -P "${JOBS:-$(nproc)}" bash -c '
		out=$1 src=${!#} name=${src##*/}
		exec "${@:2:$#-2}" -c -o "$out/${name%.*}.o" "$src"' vm-compile "$out" "${cmd[@]}"
}

# The static suite (it is also the VM's init) and ledctl.  The suite links
# the core's board table and step interval, compiled as the core is:
# freestanding C++ that needs no C++ library.  They depend only on their
# sources, the compilers and the steps below, so the VMs of one tree share
# them: VM_PROGRAMS/<arch>-<key> (default build/vm-programs in the
# repository), made once under its lock.
vm_build_programs() {
	local cxx32=none key entry core
	# The core's folders, as core.mk names them.
	core=$(make -s -f "$VM_REPO/core.mk" print-LED_CORE_SRC_DIRS print-LED_CORE_HDR_DIRS |
		paste -sd' ') || return 1
	if [ "$VM_ARCH" = x86_64 ] && [ "${VM_CXX32:-}" != none ]; then
		cxx32=${VM_CXX32:-i686-linux-gnu-g++}
	fi
	key=$({
		echo "$VM_ARCH $VM_CC $VM_CXX $cxx32"
		"$VM_CC" --version | head -n 1
		"$VM_CXX" --version | head -n 1
		[ "$cxx32" = none ] || "$cxx32" --version | head -n 1
		declare -f vm_compile vm_fill_programs
		# shellcheck disable=SC2086
		(cd "$VM_REPO" && find tests/vm/src $core tools/common \
			tools/ledctl \( -name '*.[ch]' -o -name '*.cpp' -o -name Makefile \) -type f -print0 |
			LC_ALL=C sort -z | xargs -0 sha256sum && sha256sum core.mk VERSION)
		# shellcheck disable=SC2086
		[ -z "${VM_EXTRA_SRC:-}" ] || sha256sum ${VM_EXTRA_SRC}
	} | sha256sum | cut -c1-16) || return 1
	entry=${VM_PROGRAMS:-$VM_REPO/build/vm-programs}/$VM_ARCH-$key
	vm_cache_entry "$entry" vm_fill_programs "$cxx32" || return 1
	rm -rf "$VM_WORK/bin" && mkdir -p "$VM_WORK/bin" &&
		cp "$entry"/vminit "$entry"/ledctl* "$VM_WORK/bin/"
}

# vm_fill_programs CXX32 OUT: builds vminit, ledctl (and ledctl32 with an
# i386 compiler other than "none") into OUT.
vm_fill_programs() {
	local cxx32=$1 out=$2 src=$VM_REPO/tests/vm/src tools=$VM_REPO/tools version
	version=$(cat "$VM_REPO/VERSION") || return 1
	local flags=(-O2 -g0 -Wall -Wextra -Wno-unused-parameter -std=gnu11
		-I "$VM_REPO/include/uapi" -I "$src" -DLED_DRV_VERSION="\"$version\"")
	local core_flags
	# shellcheck disable=SC2207
	core_flags=($(make -s -f "$VM_REPO/core.mk" print-LED_CORE_CXXFLAGS)) || return 1
	local cxxflags=(-O2 -g0 -Wall -Wextra -std=gnu++17 "${core_flags[@]}"
		-I "$VM_REPO" -I "$VM_REPO/include/uapi")
	# ledctl as the board's is built (tools/ledctl/Makefile), linked static:
	# the image has no C library.
	local ledctl=(make -s -C "$tools/ledctl" -j "${JOBS:-$(nproc)}" LDFLAGS=-static)
	# shellcheck disable=SC2086
	vm_compile "$out/o/init" "$VM_CC" "${flags[@]}" -- "$src"/*.c ${VM_EXTRA_SRC:-} &&
		vm_compile "$out/o/core" "$VM_CXX" "${cxxflags[@]}" -- \
			"$src/board.cpp" "$VM_REPO/led/led_table.cpp" "$VM_REPO/led/led_step.cpp" &&
		"${ledctl[@]}" CXX="$VM_CXX" OUT="$out/o/ledctl" || return 1
	if [ "$cxx32" != none ]; then
		"${ledctl[@]}" CXX="$cxx32" OUT="$out/o/ledctl32" || return 1
	fi
	"$VM_CC" -static -o "$out/vminit" "$out"/o/init/*.o "$out"/o/core/*.o -lpthread &&
		mv "$out/o/ledctl/ledctl" "$out/ledctl" || return 1
	[ "$cxx32" = none ] || mv "$out/o/ledctl32/ledctl" "$out/ledctl32" || return 1
	rm -rf "$out/o"
}

vm_pack() {
	local stage=$VM_WORK/initramfs bb
	rm -rf "$stage" && mkdir -p "$stage"/{bin,sbin,etc,proc,sys,dev,tmp,lib/modules/led_drv} ||
		return 1
	cp "$VM_WORK/bin/vminit" "$stage/init" &&
		cp "$VM_WORK/bin/ledctl" "$stage/bin/ledctl" &&
		{ [ ! -f "$VM_WORK/bin/ledctl32" ] || cp "$VM_WORK/bin/ledctl32" "$stage/bin/"; } &&
		ln -s /init "$stage/bin/vminit" &&
		cp "$VM_MODULES/gpio_drv.ko" "$VM_MODULES/led_drv.ko" "$stage/lib/modules/led_drv/" ||
		return 1
	if [ -f "$VM_MODULES/vmtest_irqset.ko" ]; then
		cp "$VM_MODULES/vmtest_irqset.ko" "$stage/lib/modules/led_drv/" || return 1
	fi
	if [ -n "${VM_LEDTRIG:-}" ] && ls "$VM_LEDTRIG"/*.ko >/dev/null 2>&1; then
		mkdir -p "$stage/lib/modules/ledtrig" &&
			cp "$VM_LEDTRIG"/*.ko "$stage/lib/modules/ledtrig/" || return 1
	fi
	if [ -n "${VM_TRACE_CMD:-}" ] && [ "$VM_TRACE_CMD" != none ]; then
		cp -a "$VM_TRACE_CMD/tree/." "$stage/" || return 1
	fi
	bb=${VM_BUSYBOX:-}
	if [ -z "$bb" ] && [ "$VM_ARCH" = x86_64 ]; then
		bb=/bin/busybox
	fi
	if [ -n "$bb" ] && [ "$bb" != none ] && [ -x "$bb" ]; then
		cp "$bb" "$stage/bin/busybox" || return 1
		local a
		for a in sh ash cat dd ls grep head tail sleep echo rmmod insmod lsmod \
			dmesg mount hexdump od xxd wc cmp diff stat less vi poweroff \
			reboot ps top chmod mkdir rm cp mv true false printf test env \
			uname uptime free watch awk sed sort tr cut tee seq; do
			ln -s busybox "$stage/bin/$a"
		done
	fi
	cat >"$stage/etc/profile" <<-'EOF'
		export PATH=/bin:/sbin
		PS1='board# '
		echo
		echo "led_drv and gpio_drv are loaded.  Try:"
		echo "  cat /proc/qv_led            the status report"
		echo "  ledctl set 2 green          steady colour (ledctl --help)"
		echo "  ledctl pattern 4 0x2d 6 down green 5 3 down"
		echo "  ledctl report               ledctl status 3   ledctl watch"
		echo "  cat /proc/gpio_drv          lamp levels and the trace of drives"
		echo "  vminit demo | vminit test   the demo or the suite again"
		echo "  exit  (or poweroff)         leave the VM"
	EOF
	(cd "$stage" && find . -print0 | LC_ALL=C sort -z |
		cpio --null -o -H newc --owner=0:0 --quiet | gzip -1 >"$VM_WORK/initramfs.cpio.gz") ||
		return 1
}

# vm_boot MODE LOGFILE [interactive]: boots the VM; serial console to LOGFILE
# (and to the terminal).  qemu is killed by its pid after VM_TIMEOUT seconds.
vm_boot() {
	local mode=$1 log=$2 interactive=${3:-} qemu append pid rc=0 waited=0
	qemu=$VM_QEMU
	append="panic=-1 quiet loglevel=4 ledvm_mode=$mode"
	[ -n "${VM_HZ:-}" ] && append+=" ledvm_hz=$VM_HZ"
	[ -n "${VM_GROUPS:-}" ] && append+=" ledvm_groups=$VM_GROUPS"
	[ -n "${VM_APPEND:-}" ] && append+=" $VM_APPEND"
	vm_say "boot: $qemu -kernel $VM_KERNEL -initrd initramfs.cpio.gz -append \"$append\""
	if [ -n "$interactive" ]; then
		# The user's terminal is the serial console; no timeout.
		# shellcheck disable=SC2086
		$qemu -kernel "$VM_KERNEL" -initrd "$VM_WORK/initramfs.cpio.gz" -append "$append"
		return $?
	fi
	: >"$log"
	# shellcheck disable=SC2086
	$qemu -kernel "$VM_KERNEL" -initrd "$VM_WORK/initramfs.cpio.gz" -append "$append" \
		</dev/null >"$log" 2>&1 &
	pid=$!
	echo "$pid" >"$VM_WORK/qemu.pid"
	# What the terminal shows goes without carriage returns and without
	# escape sequences (a firmware's terminal reset, say); the log keeps all.
	tail -n +1 -f --pid="$pid" "$log" 2>/dev/null |
		sed -u -e 's/\r//g' -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' -e 's/\x1b[c78]//g' &
	local tailpid=$!
	local ended=0 halted=0
	while kill -0 "$pid" 2>/dev/null; do
		# A kernel without a power-off driver halts instead: once the
		# VM has said its last word, stop qemu after a grace period.
		if [ $ended -eq 0 ] && grep -a -q 'VMTEST-END' "$log"; then
			ended=$((waited + 1))
		fi
		if [ $ended -gt 0 ] && [ $((waited - ended)) -ge 50 ]; then
			vm_say "the VM halted without powering off; stopping qemu (pid $pid)"
			kill "$pid" 2>/dev/null
			wait "$pid" 2>/dev/null
			halted=1
			break
		fi
		if [ "$waited" -ge "$((VM_TIMEOUT * 10))" ]; then
			vm_say "timeout after $VM_TIMEOUT s: killing qemu (pid $pid)"
			kill "$pid" 2>/dev/null
			sleep 1
			kill -9 "$pid" 2>/dev/null
			rc=124
			break
		fi
		sleep 0.1
		waited=$((waited + 1))
	done
	if [ $halted -eq 0 ]; then
		wait "$pid" 2>/dev/null
		local st=$?
		[ $rc -eq 0 ] && rc=$st
	fi
	wait "$tailpid" 2>/dev/null
	rm -f "$VM_WORK/qemu.pid"
	return $rc
}
