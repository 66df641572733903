# SPDX-License-Identifier: GPL-2.0-only
# The kernel modules; see kernel/linux/Makefile for targets and variables
# (KDIR, ARCH, CROSS_COMPILE, OUT).  User space builds with CMake.
.PHONY: all gpio_drv led_drv check modules_install clean
all gpio_drv led_drv check modules_install clean:
	$(MAKE) -C kernel/linux $@
