# SPDX-License-Identifier: GPL-2.0-only
################################################################################
#
# ledctl
#
################################################################################

LEDCTL_VERSION = 1.0.0
# This repository, which holds the BR2_EXTERNAL tree in packaging/buildroot.
LEDCTL_SITE = $(BR2_EXTERNAL_LED_DRV_PATH)/../..
LEDCTL_SITE_METHOD = local
LEDCTL_LICENSE = GPL-2.0-only
LEDCTL_LICENSE_FILES = LICENSE

# tools/ledctl/Makefile with the target's CXX, CXXFLAGS and LDFLAGS.
define LEDCTL_BUILD_CMDS
	$(TARGET_MAKE_ENV) $(MAKE) $(TARGET_CONFIGURE_OPTS) -C $(@D)/tools/ledctl
endef

define LEDCTL_INSTALL_TARGET_CMDS
	$(TARGET_MAKE_ENV) $(MAKE) $(TARGET_CONFIGURE_OPTS) -C $(@D)/tools/ledctl \
		DESTDIR=$(TARGET_DIR) BINDIR=/usr/bin install
endef

$(eval $(generic-package))
