# SPDX-License-Identifier: GPL-2.0-only
# A stand-in for OpenWrt's rules.mk, with what the kmod-led-drv recipe and
# the stand-ins of kernel.mk and package.mk use.  The test names the tree
# TOPDIR and passes the board's kernel (LINUX_DIR, LINUX_VERSION,
# KERNEL_CROSS, LINUX_KARCH) on the command line.
INCLUDE_DIR := $(TOPDIR)/include
BUILD_DIR := $(TOPDIR)/build_dir/target
CP := cp -fpR
TAR := tar
BASH := bash
