# SPDX-License-Identifier: GPL-2.0-only
# A stand-in for OpenWrt's include/kernel.mk: KERNEL_MAKE as OpenWrt
# defines it, less the KCFLAGS/KAFLAGS path remapping, which needs
# OpenWrt's own patched compiler (-iremap).
KERNEL_CC ?= $(KERNEL_CROSS)gcc
KERNEL_BUILD_DIR ?= $(BUILD_DIR)/linux
PKG_BUILD_DIR ?= $(KERNEL_BUILD_DIR)/$(PKG_NAME)$(if $(PKG_VERSION),-$(PKG_VERSION))
PKG_SYMVERS_DIR = $(KERNEL_BUILD_DIR)/symvers

KERNEL_MAKE = $(MAKE) $(KERNEL_MAKEOPTS)
KERNEL_MAKE_FLAGS = \
	HOSTCFLAGS="-O2 -Wall -Wmissing-prototypes -Wstrict-prototypes" \
	CROSS_COMPILE="$(KERNEL_CROSS)" \
	ARCH="$(LINUX_KARCH)" \
	KBUILD_HAVE_NLS=no \
	KBUILD_BUILD_USER="" \
	KBUILD_BUILD_HOST="" \
	KBUILD_BUILD_TIMESTAMP="" \
	KBUILD_BUILD_VERSION="0" \
	CONFIG_SHELL="$(BASH)" \
	V='' \
	cmd_syscalls= \
	KBUILD_EXTRA_SYMBOLS="$(wildcard $(PKG_SYMVERS_DIR)/*.symvers)" \
	CC="$(KERNEL_CC)" \
	KERNELRELEASE=$(LINUX_VERSION)
KERNEL_MAKEOPTS = -C $(LINUX_DIR) $(KERNEL_MAKE_FLAGS)

AutoLoad = $(if $(1),$(1),0) $(if $(3),1,0) $(2)
AutoProbe = $(call AutoLoad,,$(1),$(2))

# KernelPackage NAME: the package's fields, for print-<field>.
define KernelPackage
  $(eval $(call KernelPackage/$(1)))
  kmod_name := kmod-$(1)
endef
