#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# DKMS: dkms add and dkms build with packaging/dkms.conf against Debian's
# 6.1 headers, in a private DKMS tree under WORKDIR (--dkmstree,
# --sourcetree, --installtree), so the machine's own DKMS state is never
# touched.  Signing is left out (sign_file names no program), so no key is
# made either.
#
# Usage: tests/pkg/dkms.sh WORKDIR
set -euo pipefail
# shellcheck source=tests/pkg/lib.sh
. "$(dirname "$0")/lib.sh"
pkg_setup dkms "${1:?usage: dkms.sh WORKDIR}"
"$pkg_root/scripts/deps.sh" dkms

kdir=$(pkg_x86_kdir)
[ -n "$kdir" ] || pkg_fail "no Debian 6.1 headers"
rel=$(pkg_release "$kdir")
conf_version=$(bash -c '. "$1" && echo "$PACKAGE_VERSION"' - "$pkg_root/packaging/dkms.conf")
[ "$conf_version" = "$pkg_version" ] ||
	pkg_fail "packaging/dkms.conf has version $conf_version, VERSION $pkg_version"

# As packaging/README.md installs it: the sources in
# <sourcetree>/led_drv-<version>/ with dkms.conf on top.
src=$pkg_work/usr-src/led_drv-$pkg_version
pkg_tree "$src"
cp "$src/packaging/dkms.conf" "$src/dkms.conf"

trees=(--dkmstree "$pkg_work/var-lib-dkms" --sourcetree "$pkg_work/usr-src"
	--installtree "$pkg_work/lib-modules")
mkdir -p "$pkg_work/var-lib-dkms" "$pkg_work/lib-modules"
export sign_file=$pkg_work/no-sign-file
pkg_run dkms add "led_drv/$pkg_version" "${trees[@]}"
pkg_run dkms build -j 4 "led_drv/$pkg_version" -k "$rel" --kernelsourcedir "$kdir" \
	"${trees[@]}" || {
	cat "$pkg_work/var-lib-dkms/led_drv/$pkg_version/build/make.log" >&2 || true
	pkg_fail "dkms build"
}
pkg_run dkms status "${trees[@]}"

built=$pkg_work/var-lib-dkms/led_drv/$pkg_version/$rel/$(uname -m)
pkg_say "make.log: $(grep -c 'CXX \[M\]' "$built/log/make.log") C++ objects, $(grep -c 'CC \[M\]' "$built/log/make.log") C objects"
[ "$(find "$built/module" -name '*.ko*' | wc -l)" -eq 1 ] ||
	pkg_fail "dkms built other modules than led_drv: $(ls "$built/module")"
ko=$(find "$built/module" -name 'led_drv.ko*')
case $ko in
*.ko) ;;
*.ko.xz) xz -dk "$ko" && ko=${ko%.xz} ;;
*.ko.gz) gzip -dk "$ko" && ko=${ko%.gz} ;;
*.ko.zst) zstd -dq "$ko" && ko=${ko%.zst} ;;
*) pkg_fail "dkms built no led_drv.ko (found '$ko')" ;;
esac
pkg_check_ko "$ko" "$kdir" "Advanced Micro Devices X86-64"
pkg_say "OK"
