#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# led_drv's benchmarks against the kernel's LED class (not a test: it
# measures, prints one table and asserts nothing).
#
# usage: scripts/bench.sh [--kernel NAME,...] [--period S] [--only PARTS]
#                         [--no-sim] [--no-size] [--out DIR]
#   --kernel  VM profiles to boot (tests/vm/kernels/NAME.vm; default the
#             default profile and the board's: Debian's 6.1 kernel, HZ 250,
#             two CPUs, the LED class and its triggers as modules, and the
#             MIPS Malta test kernel, HZ 100, one CPU, no LED class)
#   --period  seconds per step-period run (default 60; four runs per VM)
#   --only    VM parts: calls,contention,report,first,expiries,period
#   --no-sim  skip the callgrind counts on the simulated kernel
#   --no-size skip the module sizes (x86_64 on Debian's 6.1 headers, MIPS
#             on the test kernel with and without tracepoints); sizes
#             alone: --kernel '' --no-sim
#   --table   measure nothing; print the table of the results in DIR
#   --out     result folder (default build/bench): raw BENCH lines per VM,
#             callgrind counts, module sizes and the table (table.txt)
set -uo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
kernels=$(for key in default board; do bash "$repo/tests/vm/kernels/profile.sh" --find $key; done |
	paste -sd,)
period=60
only=
sim=1
size=1
table_only=0
out=$repo/build/bench
while [ $# -gt 0 ]; do
	case $1 in
	--kernel) kernels=$2; shift 2 ;;
	--period) period=$2; shift 2 ;;
	--only) only=$2; shift 2 ;;
	--no-sim) sim=0; shift ;;
	--no-size) size=0; shift ;;
	--table) table_only=1; shift ;;
	--out) out=$(realpath -m "$2"); shift 2 ;;
	-h | --help) sed -n '3,20p' "$0"; exit 0 ;;
	*) echo "bench.sh: unknown option $1" >&2; exit 2 ;;
	esac
done
mkdir -p "$out"
say() { printf '[bench] %s\n' "$*" >&2; }

# ---- instructions on the simulated kernel (callgrind) ----------------------

# Instructions collected by callgrind for one run; $1 is what to count:
# core (the core's own, host calls excluded) or all (host calls included).
cg_count() {
	local what=$1 file
	shift
	file=$(mktemp "$out/cg.XXXXXX")
	# The pass, and the report's composition under either of its names.
	local toggles=(--toggle-collect=timer_thread --toggle-collect=timer_thread_traced
		--toggle-collect=proc_read_led_fops --toggle-collect=led_report_compose)
	[ "$what" = core ] && toggles+=(--toggle-collect='host_*'
		--toggle-collect=hal_gpio_set_output --toggle-collect=get_pin_from_gpio)
	valgrind --tool=callgrind --callgrind-out-file="$file" --collect-atstart=no \
		"${toggles[@]}" "${bench_bin:-$out/sim_bench}" "$@" >/dev/null 2>&1 ||
		{ rm -f "$file"; return 1; }
	sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$file" | head -n 1
	rm -f "$file"
}

# Instructions per operation: runs with n and 2n operations, difference / n.
# cg_per_op WHAT MODE [ARG] [-- EXTRA]: sim_bench MODE [ARG] N [EXTRA].
cg_per_op() {
	local what=$1 n=2000 a b pre=() post=()
	shift
	while [ $# -gt 0 ] && [ "$1" != -- ]; do pre+=("$1"); shift; done
	[ $# -gt 0 ] && { shift; post=("$@"); }
	a=$(cg_count "$what" "${pre[@]}" $n "${post[@]}") &&
		b=$(cg_count "$what" "${pre[@]}" $((2 * n)) "${post[@]}") || return 1
	echo $(((b - a) / n))
}

bench_sim() {
	bash "$repo/scripts/deps.sh" valgrind g++ || return 1
	g++ -std=c++17 -O2 -g -DLED_DRV_CLASS -I "$repo" -I "$repo/include/uapi" -o "$out/sim_bench" \
		"$repo/bench/sim/sim_bench.cpp" "$repo"/led/*.cpp "$repo"/blink/*.cpp \
		"$repo"/kernel/*.cpp "$repo"/sim/*.cpp || return 1
	local k
	: >"$out/sim.txt"
	for k in 0 1 6 12; do
		echo "SIM pass due=$k core=$(cg_per_op core pass $k) all=$(cg_per_op all pass $k)" \
			>>"$out/sim.txt"
	done
	for k in 0 6 12; do
		echo "SIM report wide=$k bytes=$("$out/sim_bench" report 1 $k)" \
			"core=$(cg_per_op core report -- $k) all=$(cg_per_op all report -- $k)" \
			>>"$out/sim.txt"
	done
	build_kobj_bench || return 1
	for k in 0 1 12; do
		echo "KOBJ pass due=$k off=$(bench_bin=$out/kobj/sim_bench cg_per_op core pass $k)" \
			"on=$(bench_bin=$out/kobj/sim_bench cg_per_op core pass $k -- 1)" >>"$out/sim.txt"
	done
}

# ---- the core as the module builds it ------------------------------------------

# Both modules built against Debian's 6.1 amd64 headers into $1, the way
# the kmod tests build them (extra make variables in the environment:
# LED_DRV_CLASS, KDIR, ARCH, CROSS_COMPILE).
build_kmod() {
	JOBS=${JOBS:-4} "$repo/tests/kmod/build.sh" "$1" >"$1.log" 2>&1 ||
		{ tail -n 20 "$1.log" >&2; return 1; }
}

# The compiler and C++ flags the module's build gave a core object (its
# Kbuild .cmd file $1), less what does not run in user space: the kernel's code
# model, the retpoline and return thunks (the running kernel patches them
# into plain indirect calls and returns on CPUs that do not need them),
# the include folders (given again) and the ftrace call at each function's
# start, which stays as the 5-byte nop the kernel leaves there.
kobj_flags() {
	sed -n '1s/^cmd_[^ ]* := //p' "$1" | sed 's/ ; .*//' | tr ' ' '\n' | awk '
		$0 == "" { next }
		skip { skip = 0; next }
		$0 == "-o" { skip = 1; next }
		/^-Wp,/ || $0 == "-c" || /\.cpp$/ || /^-I/ { next }
		/^-mcmodel=/ || /^-mindirect-branch/ || /^-mfunction-return=/ { next }
		$0 == "-mrecord-mcount" { next }
		{ print }
		$0 == "-mfentry" { print "-mnop-mcount" }'
}

# sim_bench again, with the core compiled by the module's own flags
# (x86_64, the default build), so that callgrind counts the instructions
# of the objects in led_drv.ko: stack protector, zeroed locals, no red
# zone, 8-byte stack alignment (the simulated kernel is built to accept
# it).  The host's functions stay the simulated kernel's.
build_kobj_bench() {
	local k=$out/kobj f o objs=() flags
	mkdir -p "$k"
	build_kmod "$k/kmod" || return 1
	mapfile -t flags < <(kobj_flags "$k/kmod/led_drv/blink/.blink_timer.o.cmd")
	[ ${#flags[@]} -gt 10 ] || { say "no C++ flags in the module build"; return 1; }
	for f in "$repo"/led/*.cpp "$repo"/blink/*.cpp "$repo"/kernel/*.cpp; do
		o=$k/$(basename "$(dirname "$f")")_$(basename "$f" .cpp).o
		# The .cmd file's quoting of -DLED_DRV_VERSION='"..."' needs eval.
		eval "${flags[*]} -DLED_DRV_CLASS -I \"\$repo\" -I \"\$repo/include/uapi\" -c -o \"\$o\" \"\$f\"" ||
			return 1
		objs+=("$o")
	done
	g++ -std=c++17 -O2 -g -mincoming-stack-boundary=3 -DLED_DRV_CLASS -no-pie -fno-pie \
		-I "$repo" -I "$repo/include/uapi" -o "$k/sim_bench" \
		"$repo/bench/sim/sim_bench.cpp" "$repo"/sim/*.cpp "${objs[@]}"
}

# ---- module sizes ----------------------------------------------------------------

# size_line NAME KO: one SIZE line for module KO (Berkeley text and data,
# as size prints them), with what of it the module's own code does not
# decide: the symbol versions of its imports (64 bytes each), the ORC
# unwind tables objtool writes for every object, and the kernel's
# struct module; then one OBJ line per object, text + data.
size_line() {
	local name=$1 ko=$2 dir
	dir=$(dirname "$ko")
	size -A "$ko" | awk -v n="$name" -v td="$(size "$ko" | awk 'NR == 2 { print $1, $2 }')" '
		$1 == "__versions" { v = $2 }
		$1 ~ /^\.orc_unwind/ { orc += $2 }
		$1 == ".gnu.linkonce.this_module" { m = $2 }
		END { split(td, a, " "); printf "SIZE %s text=%d data=%d imports=%d orc=%d this_module=%d\n",
			n, a[1], a[2], v / 64, orc, m }'
	(cd "$dir" && find . -name '*.o' ! -name '*.mod.o' ! -name 'led_drv.o' ! -path './tests/*' |
		sort | xargs size | awk -v n="$name" 'NR > 1 { sub(/^\.\//, "", $6); print "OBJ", n, $6, $1 + $2 }')
}

# A tree of the MIPS test kernel's configuration with tracing off (FTRACE
# and ENABLE_DEFAULT_TRACERS, which select the tracepoints), prepared for
# module builds only, under $out; its Module.symvers is the test
# kernel's, which gives every import its version entry.
mips_notrace_kdir() {
	local kdir=$1 dir=$out/size/kdir-mips-notrace src
	src=$(readlink -f "$kdir/source") || return 1
	mkdir -p "$dir"
	cp "$kdir/.config" "$dir/config.want"
	"$src/scripts/config" --file "$dir/config.want" -d FTRACE -d ENABLE_DEFAULT_TRACERS
	if [ ! -f "$dir/.prepared" ] || ! cmp -s "$dir/config.want" "$dir/config.prepared"; then
		rm -f "$dir/.prepared"
		cp "$dir/config.want" "$dir/.config"
		make -C "$src" O="$dir" ARCH=mips CROSS_COMPILE=mips-linux-gnu- olddefconfig >"$dir/prepare.log" 2>&1 &&
			make -C "$src" O="$dir" ARCH=mips CROSS_COMPILE=mips-linux-gnu- -j"${JOBS:-4}" \
				modules_prepare >>"$dir/prepare.log" 2>&1 ||
			{ tail -n 20 "$dir/prepare.log" >&2; return 1; }
		cp "$dir/config.want" "$dir/config.prepared" && touch "$dir/.prepared"
	fi
	if grep -q '^CONFIG_TRACEPOINTS=y' "$dir/.config"; then
		say "tracepoints still on in $dir/.config"
		return 1
	fi
	cp "$kdir/Module.symvers" "$dir/Module.symvers"
	echo "$dir"
}

# The modules' sizes into $out/size.txt: the default build and the class
# build on Debian's 6.1 amd64 headers, the default build on the MIPS test
# kernel and on its configuration without tracepoints, and the kernel's
# own LED stack (leds-gpio and the timer and pattern triggers) from
# Debian's image package of the same kernel.
bench_size() {
	local d=$out/size kout kdir nokdir ver img m
	rm -rf "$d/x86-default" "$d/x86-class" "$d/mips-default" "$d/mips-notrace"
	mkdir -p "$d"
	: >"$out/size.txt"
	build_kmod "$d/x86-default" && size_line x86_64 "$d/x86-default/led_drv/led_drv.ko" >>"$out/size.txt" ||
		return 1
	LED_DRV_CLASS=y build_kmod "$d/x86-class" &&
		size_line x86_64_class "$d/x86-class/led_drv/led_drv.ko" >>"$out/size.txt" || return 1
	ver=$(sed -n 's/^build.sh: KDIR=.*linux-headers-\(6\.1\.[0-9]*-[0-9]*\)-amd64$/\1/p' "$d/x86-default.log")
	img=$( export VM_ARCH=x86_64 VM_WORK=$d/vm
		# shellcheck source=tests/vm/lib.sh
		. "$repo/tests/vm/lib.sh" && vm_fetch_debian_image "$ver" >&2 && echo "$VM_DEBIAN_IMAGE") &&
		for m in "$img"/leds/leds-gpio.ko "$img"/ledtrig/ledtrig-timer.ko "$img"/ledtrig/ledtrig-pattern.ko; do
			size "$m" | awk -v n="$(basename "$m" .ko)" 'NR == 2 { print "STACK", n, $1 + $2 }'
		done >>"$out/size.txt" || say "no LED class modules for $ver"
	kout=$("$repo/tests/vm/kernels/build-kernel.sh" \
		"$(bash "$repo/tests/vm/kernels/profile.sh" --find board)") || return 1
	kdir=$(sed -n 's/^KDIR=//p' <<<"$kout" | tail -n 1)
	KDIR=$kdir ARCH=mips CROSS_COMPILE=mips-linux-gnu- build_kmod "$d/mips-default" &&
		size_line mips "$d/mips-default/led_drv/led_drv.ko" >>"$out/size.txt" || return 1
	nokdir=$(mips_notrace_kdir "$kdir") &&
		KDIR=$nokdir ARCH=mips CROSS_COMPILE=mips-linux-gnu- build_kmod "$d/mips-notrace" &&
		size_line mips_no_tracepoints "$d/mips-notrace/led_drv/led_drv.ko" >>"$out/size.txt"
}

# ---- the VM ------------------------------------------------------------------

# led_bench.ko against $VM_KDIR, with gpio_drv's symbol versions.
build_bench_module() {
	local b=$VM_WORK/led_bench
	rm -rf "$b" && mkdir -p "$b/gpio_drv" "$b/uapi/linux" || return 1
	cp "$repo/bench/kmod/Kbuild" "$repo/bench/kmod/led_bench.c" "$b/" &&
		cp "$repo/gpio_drv/gpio_drv.h" "$b/gpio_drv/" &&
		cp "$repo/include/uapi/linux/led_drv.h" "$b/uapi/linux/" || return 1
	local args=(-C "$VM_KDIR" M="$b"
		KBUILD_EXTRA_SYMBOLS="$VM_WORK/modules/build/gpio_drv/Module.symvers" modules)
	[ -z "$profile_cross_compile" ] || args+=(ARCH="$VM_ARCH" CROSS_COMPILE="$profile_cross_compile")
	make "${args[@]}" >"$VM_WORK/led_bench.log" 2>&1 || { tail -n 20 "$VM_WORK/led_bench.log" >&2; return 1; }
}

# The bench program as the VM's init, and a second archive with the extra
# modules appended to the initramfs (the kernel unpacks both).
pack_bench() {
	local extra=$VM_WORK/extra
	"$VM_CC" -static -O2 -Wall -Wextra -Wno-unused-parameter -std=gnu11 \
		-I "$repo/include/uapi" -I "$repo/tests/vm/src" -o "$VM_WORK/bin/vminit" \
		"$repo/bench/vm/bench.c" "$repo/tests/vm/src/vmsys.c" || return 1
	vm_pack || return 1
	rm -rf "$extra" && mkdir -p "$extra/lib/modules/led_drv" "$extra/lib/modules/extra" || return 1
	cp "$VM_WORK/led_bench/led_bench.ko" "$extra/lib/modules/led_drv/" || return 1
	if [ -n "${LEDS_DIR:-}" ]; then
		cp "$LEDS_DIR/ledtrig/ledtrig-timer.ko" "$LEDS_DIR/ledtrig/ledtrig-pattern.ko" \
			"$extra/lib/modules/extra/" || return 1
	fi
	(cd "$extra" && find . -print0 | LC_ALL=C sort -z |
		cpio --null -o -H newc --owner=0:0 --quiet | gzip -1) >>"$VM_WORK/initramfs.cpio.gz"
}

# One VM boot; its BENCH lines go to $out/<profile>.txt.
bench_vm() (
	kernel=$1
	export VM_PROFILE=$kernel VM_WORK=$repo/build/bench-vm-$kernel VM_TIMEOUT=$((600 + 8 * period))
	export VM_APPEND="bench_period_s=$period${only:+ bench_only=$only}"
	# shellcheck source=tests/vm/lib.sh
	. "$repo/tests/vm/lib.sh"
	vm_stage setup vm_setup || exit 1
	if [ "$profile_kernel" = debian ]; then
		ver=${VM_KERNEL##*/vmlinuz-}
		ver=${ver%-amd64}
		# The same cache entry as the VM's kernel image: one download.
		LEDS_DIR=
		if vm_fetch_debian_image "$ver"; then
			LEDS_DIR=$VM_DEBIAN_IMAGE
		else
			say "no LED class modules for $ver"
		fi
	fi
	vm_stage modules vm_build_modules || exit 1
	vm_stage bench_mod build_bench_module || exit 1
	vm_stage programs vm_build_programs || exit 1
	vm_stage pack pack_bench || exit 1
	vm_stage boot vm_boot bench "$VM_WORK/serial.log" >/dev/null
	tr -d '\r' <"$VM_WORK/serial.log" | grep -a -o 'BENCH .*' >"$out/$kernel.txt"
	if [ -n "${LEDS_DIR:-}" ]; then
		for m in "$VM_WORK/modules/led_drv.ko" "$LEDS_DIR"/leds/leds-gpio.ko \
			"$LEDS_DIR"/ledtrig/ledtrig-timer.ko "$LEDS_DIR"/ledtrig/ledtrig-pattern.ko; do
			size "$m" | awk -v n="$(basename "$m" .ko)" 'NR == 2 { print "SIZE", n, $1, $2 }'
		done >"$out/sizes.txt"
	fi
	grep -q 'BENCH done' "$out/$kernel.txt"
)

# ---- the table -----------------------------------------------------------------

# value FILE PREFIX KEY: KEY's value on the first line of FILE starting PREFIX.
value() {
	grep -a "^$2 " "$1" 2>/dev/null | head -n 1 | tr ' ' '\n' | sed -n "s/^$3=//p"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b == 0) print "-"; else printf "%.2f", a / b }'; }

table() {
	local a f
	echo "led_drv benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) host cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
	if [ -f "$out/sim.txt" ]; then
		echo
		echo "Instructions on the simulated kernel (callgrind; core = without host calls)"
		echo "  (the led_drv trace events compiled in and off; recorded: bench/RESULTS.md's \"After\" run)"
		printf '  %-28s %10s %10s %10s %10s\n' "" core "with host" "recorded" "with host"
		for k in 0 1 6 12; do
			# shellcheck disable=SC2046
			printf '  %-28s %10s %10s %10s %10s\n' "timer pass, $k due" \
				"$(value "$out/sim.txt" "SIM pass due=$k" core)" "$(value "$out/sim.txt" "SIM pass due=$k" all)" \
				$(sed -n '/^## After/,/^## [^A]/p' "$repo/bench/RESULTS.md" |
					grep -m 1 "^  timer pass, $k due " | awk '{ print $5, $6 }')
		done
		local c0 c12
		c0=$(value "$out/sim.txt" "SIM pass due=0" core)
		c12=$(value "$out/sim.txt" "SIM pass due=12" core)
		[ -n "$c0" ] && [ -n "$c12" ] &&
			printf '  %-28s %10s\n' "per due slot (12 vs 0)" "$(((c12 - c0) / 12))"
		for k in 0 6 12; do
			local c b
			c=$(value "$out/sim.txt" "SIM report wide=$k" core)
			b=$(value "$out/sim.txt" "SIM report wide=$k" bytes)
			printf '  %-28s %10s %10s  (%s bytes)\n' "report, $k widest rows" \
				"$c" "$(value "$out/sim.txt" "SIM report wide=$k" all)" "$b"
		done
		local r0 r6 r12
		r0=$(value "$out/sim.txt" "SIM report wide=0" core)
		r6=$(value "$out/sim.txt" "SIM report wide=6" core)
		r12=$(value "$out/sim.txt" "SIM report wide=12" core)
		[ -n "$r0" ] && [ -n "$r6" ] && [ -n "$r12" ] &&
			printf '  %-28s %10s  (1.00 when linear in the rows)\n' \
				"rows 7-12 cost / rows 1-6" "$(ratio $((r12 - r6)) $((r6 - r0)))"
	fi
	if grep -q '^KOBJ ' "$out/sim.txt" 2>/dev/null; then
		echo
		echo "Instructions of the core built with the module's flags (x86_64 default build; core, host calls excluded)"
		printf '  %-28s %10s %10s\n' "" "events off" "events on"
		for k in 0 1 12; do
			printf '  %-28s %10s %10s\n' "timer pass, $k due" \
				"$(value "$out/sim.txt" "KOBJ pass due=$k" off)" "$(value "$out/sim.txt" "KOBJ pass due=$k" on)"
		done
		local o0 o12 n0 n12
		o0=$(value "$out/sim.txt" "KOBJ pass due=0" off) o12=$(value "$out/sim.txt" "KOBJ pass due=12" off)
		n0=$(value "$out/sim.txt" "KOBJ pass due=0" on) n12=$(value "$out/sim.txt" "KOBJ pass due=12" on)
		[ -n "$o0" ] && [ -n "$o12" ] && [ -n "$n0" ] && [ -n "$n12" ] &&
			printf '  %-28s %10s %10s\n' "per due slot (12 vs 0)" "$(((o12 - o0) / 12))" "$(((n12 - n0) / 12))"
	fi
	if [ -f "$out/size.txt" ]; then
		echo
		echo "Module size: led_drv.ko (size's text + data, bytes; imports: __versions entries, 64 bytes"
		echo "each; orc: the unwind tables; module: struct module), and its objects (text + data)"
		awk '$1 == "SIZE" {
				for (i = 3; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
				printf "  %-24s %6d = text %5d + data %4d  (imports %2d = %4d, orc %4d, module %3d)\n",
					$2, v["text"] + v["data"], v["text"], v["data"], v["imports"],
					64 * v["imports"], v["orc"], v["this_module"]
				b[++nb] = $2 }
			$1 == "OBJ" { if (!($3 in o)) { o[$3] = 1; names[++n] = $3 }; sz[$2, $3] = $4 }
			$1 == "STACK" { st += $3; sn = sn (sn ? " + " : "") $2 " " $3 }
			END {
				if (sn) printf "  %-24s %6d = %s\n", "kernel LED stack", st, sn
				printf "  %-28s", ""; for (i = 1; i <= nb; i++) printf " %20s", b[i]; print ""
				for (j = 1; j <= n; j++) {
					printf "  %-28s", names[j]
					for (i = 1; i <= nb; i++) printf " %20s", ((b[i], names[j]) in sz) ? sz[b[i], names[j]] : "-"
					print ""
				}
			}' "$out/size.txt"
	fi
	if [ -f "$out/sizes.txt" ]; then
		echo
		echo "Module size (text + data, bytes)"
		awk '{ printf "  %-28s %10d\n", $2, $3 + $4; if ($2 != "led_drv") s += $3 + $4 }
			END { printf "  %-28s %10d\n", "leds-gpio + both triggers", s }' "$out/sizes.txt"
	fi
	for a in ${kernels//,/ }; do
		f=$out/$a.txt
		[ -f "$f" ] || continue
		echo
		echo "VM $a: $(grep -a '^BENCH setup' "$f" | cut -d' ' -f3-)"
		if grep -q '^BENCH calls' "$f"; then
			echo "  round trips (median of batches, ns)   value    /null  /floor  /sysfs"
			local null sysfs op fl
			null=$(value "$f" "BENCH calls null_ioctl" median_ns)
			sysfs=$(value "$f" "BENCH calls sysfs_brightness" median_ns)
			for op in null_ioctl floor_set set sysfs_brightness floor_blink_adv blink_adv \
				floor_get_status get_status; do
				local v
				v=$(value "$f" "BENCH calls $op" median_ns)
				[ -n "$v" ] || continue
				case $op in
				set | blink_adv | get_status) fl=$(value "$f" "BENCH calls floor_$op" median_ns) ;;
				*) fl= ;;
				esac
				printf '    %-32s %8s %8s %7s %7s\n' "$op" "$v" "$(ratio "$v" "$null")" \
					"$(ratio "$v" "$fl")" "$( [ "$op" = set ] && ratio "$v" "$sysfs" || echo -)"
			done
		fi
		if grep -q '^BENCH contention [a-z]' "$f" && ! grep -q '^BENCH contention skipped' "$f"; then
			echo "  two CPUs at once (median ns)          solo  two CPUs  slowdown"
			grep -a '^BENCH contention' "$f" | while read -r _ _ op rest; do
				local s c
				s=$(value "$f" "BENCH contention $op" solo_median_ns)
				c=$(value "$f" "BENCH contention $op" two_cpus_median_ns)
				printf '    %-32s %8s %8s %8s\n' "$op" "$s" "$c" "$(ratio "$c" "$s")"
			done
		fi
		if grep -q '^BENCH report' "$f"; then
			echo "  report read (lseek 0 + read, median ns)   bytes    value  led_drv/this"
			local rep
			rep=$(value "$f" "BENCH report led_drv_report" median_ns)
			for op in led_drv_report seq_file_static seq_file_printf; do
				local v
				v=$(value "$f" "BENCH report $op" median_ns)
				printf '    %-36s %6s %8s %8s\n' "$op" "$(value "$f" "BENCH report $op" bytes)" "$v" \
					"$(ratio "$rep" "$v")"
			done
		fi
		if grep -q '^BENCH first_step' "$f"; then
			echo "  first step after programming (speed 5): interval $(value "$f" "BENCH first_step" interval_ms) ms," \
				"median $(value "$f" "BENCH first_step" median_ms) ms, p90 $(value "$f" "BENCH first_step" p90_ms) ms," \
				"max $(value "$f" "BENCH first_step" max_ms) ms ($(value "$f" "BENCH first_step" tries) tries)"
		fi
		if grep -q '^BENCH expiries [a-z]' "$f"; then
			echo "  timer expiries per second               led_drv  LED class"
			grep -a '^BENCH expiries' "$f" | while read -r _ _ name rest; do
				case $name in skipped | class_skipped) echo "    $name $rest"; continue ;; esac
				printf '    %-36s %7s %9s\n' "$name" "$(value "$f" "BENCH expiries $name" led_drv_per_s)" \
					"$(value "$f" "BENCH expiries $name" led_class_per_s)"
			done
		fi
		if grep -q '^BENCH period' "$f"; then
			echo "  step period over $period s (ms)   nominal    mean  error%  median     p99     max  ticks/step (nominal, wheel gran)  grid lateness median/p99/max, earliest"
			grep -a '^BENCH period' "$f" | while read -r _ _ sp rest; do
				local p="BENCH period $sp"
				printf '    %-24s %8s %7s %7s %7s %7s %7s  %6s (%s, %s)  %s/%s/%s, %s\n' "$sp" \
					"$(value "$f" "$p" nominal_ms)" "$(value "$f" "$p" mean_ms)" \
					"$(value "$f" "$p" error_pct)" "$(value "$f" "$p" median_ms)" \
					"$(value "$f" "$p" p99_ms)" "$(value "$f" "$p" max_ms)" \
					"$(value "$f" "$p" ticks_per_step)" "$(value "$f" "$p" nominal_ticks)" \
					"$(value "$f" "$p" wheel_gran_ticks)" "$(value "$f" "$p" grid_late_median_ms)" \
					"$(value "$f" "$p" grid_late_p99_ms)" "$(value "$f" "$p" grid_late_max_ms)" \
					"$(value "$f" "$p" grid_earliest_ms)"
			done
		fi
	done
}

if [ $table_only -eq 1 ]; then
	table
	exit 0
fi
status=0
if [ $sim -eq 1 ]; then
	say "callgrind on the simulated kernel"
	bench_sim || { say "simulated-kernel counts failed"; status=1; }
fi
if [ $size -eq 1 ]; then
	say "module sizes"
	bench_size || { say "module sizes incomplete"; status=1; }
fi
for a in ${kernels//,/ }; do
	say "VM $a"
	bench_vm "$a" || { say "VM $a: no complete result (log: build/bench-vm-$a/serial.log)"; status=1; }
done
table | tee "$out/table.txt"
exit $status
