# SPDX-License-Identifier: GPL-2.0-only
# A stand-in for OpenWrt's include/package.mk: the steps prepare and
# compile run the recipe's Build/Prepare and Build/Compile (by default
# package-defaults.mk's: the target's make variables and $(MAKE) -C
# $(PKG_BUILD_DIR)/$(MAKE_PATH)), install runs Package/NAME/install into
# IDIR, and print-NAME shows one of its variables (FILES, AUTOLOAD,
# DEPENDS, PKG_VERSION...).
PKG_JOBS ?= $(if $(PKG_BUILD_PARALLEL),-j4,-j1)
PKG_BUILD_DIR ?= $(BUILD_DIR)/$(PKG_NAME)$(if $(PKG_VERSION),-$(PKG_VERSION))
IDIR ?= $(PKG_BUILD_DIR)/ipkg-install

MAKE_VARS = \
	CFLAGS="$(TARGET_CFLAGS) $(EXTRA_CFLAGS)" \
	CXXFLAGS="$(TARGET_CXXFLAGS) $(EXTRA_CFLAGS) $(EXTRA_CXXFLAGS)" \
	LDFLAGS="$(TARGET_LDFLAGS) $(EXTRA_LDFLAGS)"
MAKE_FLAGS = $(TARGET_CONFIGURE_OPTS) CROSS="$(TARGET_CROSS)" ARCH="$(ARCH)"
MAKE_PATH ?= .
define Build/Compile/Default
	+$(MAKE_VARS) $(MAKE) $(PKG_JOBS) -C $(PKG_BUILD_DIR)/$(MAKE_PATH) $(MAKE_FLAGS)
endef
Build/Compile = $(call Build/Compile/Default)

# BuildPackage NAME: a user-space package's fields, for print-<field>.
define BuildPackage
  $(eval $(call Package/$(1)))
  package_name := $(1)
endef

.PHONY: prepare compile install
prepare:
	$(call Build/Prepare)
compile:
	$(call Build/Compile)
install:
	$(call Package/$(package_name)/install,$(IDIR))
print-%:
	@echo '$($*)'
