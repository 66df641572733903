# SPDX-License-Identifier: GPL-2.0-only
include $(sort $(wildcard $(BR2_EXTERNAL_LED_DRV_PATH)/package/*/*.mk))
