# SPDX-License-Identifier: GPL-2.0-only
################################################################################
#
# led-drv
#
################################################################################

LED_DRV_VERSION = 1.0.0
# This repository, which holds the BR2_EXTERNAL tree in packaging/buildroot.
LED_DRV_SITE = $(BR2_EXTERNAL_LED_DRV_PATH)/../..
LED_DRV_SITE_METHOD = local
LED_DRV_LICENSE = GPL-2.0-only
LED_DRV_LICENSE_FILES = LICENSE

ifneq ($(call qstrip,$(BR2_PACKAGE_LED_DRV_PROC_MODE)),)
LED_DRV_MODULE_MAKE_OPTS += LED_DRV_PROC_MODE=$(call qstrip,$(BR2_PACKAGE_LED_DRV_PROC_MODE))
endif

ifneq ($(call qstrip,$(BR2_PACKAGE_LED_DRV_BOARD)),)
LED_DRV_MODULE_MAKE_OPTS += LED_BOARD=$(call qstrip,$(BR2_PACKAGE_LED_DRV_BOARD))
endif

LED_DRV_GPIO_PACKAGE = $(call qstrip,$(BR2_PACKAGE_LED_DRV_GPIO_PACKAGE))
ifneq ($(LED_DRV_GPIO_PACKAGE),)
LED_DRV_DEPENDENCIES += $(LED_DRV_GPIO_PACKAGE)
LED_DRV_MODULE_MAKE_OPTS += \
	KBUILD_EXTRA_SYMBOLS=$($(call UPPERCASE,$(LED_DRV_GPIO_PACKAGE))_DIR)/Module.symvers
endif

ifeq ($(BR2_PACKAGE_LED_DRV_GPIO_STANDIN),y)
LED_DRV_MODULE_MAKE_OPTS += LED_DRV_GPIO_STANDIN=m
endif

$(eval $(kernel-module))
$(eval $(generic-package))
