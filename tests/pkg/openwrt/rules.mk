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

# The target's toolchain as rules.mk gives it to user-space packages; the
# test passes TARGET_CROSS and TARGET_CFLAGS, TARGET_LDFLAGS.
TARGET_CC = $(TARGET_CROSS)gcc
TARGET_CXX = $(TARGET_CROSS)g++
TARGET_CXXFLAGS = $(TARGET_CFLAGS)
TARGET_CONFIGURE_OPTS = \
	AR="$(TARGET_CROSS)gcc-ar" \
	AS="$(TARGET_CC) -c $(TARGET_ASFLAGS)" \
	LD="$(TARGET_CROSS)ld" \
	NM="$(TARGET_CROSS)gcc-nm" \
	CC="$(TARGET_CC)" \
	GCC="$(TARGET_CC)" \
	CXX="$(TARGET_CXX)" \
	RANLIB="$(TARGET_CROSS)gcc-ranlib" \
	STRIP="$(TARGET_CROSS)strip" \
	OBJCOPY="$(TARGET_CROSS)objcopy" \
	OBJDUMP="$(TARGET_CROSS)objdump" \
	SIZE="$(TARGET_CROSS)size"
INSTALL_BIN := install -m0755
INSTALL_DIR := install -d -m0755
