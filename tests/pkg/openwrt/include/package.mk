# SPDX-License-Identifier: GPL-2.0-only
# A stand-in for OpenWrt's include/package.mk: the steps prepare and
# compile run the recipe's Build/Prepare and Build/Compile, and print-NAME
# shows one of its variables (FILES, AUTOLOAD, DEPENDS, PKG_VERSION...).
PKG_JOBS ?= $(if $(PKG_BUILD_PARALLEL),-j4,-j1)

.PHONY: prepare compile
prepare:
	$(call Build/Prepare)
compile:
	$(call Build/Compile)
print-%:
	@echo '$($*)'
