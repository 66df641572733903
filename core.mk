# SPDX-License-Identifier: GPL-2.0-only
#
# The LED core as every build and check sees it.  kernel/linux/Kbuild and
# kernel/linux/Makefile include this file; CMake and the scripts in
# tests/kmod/ read it through
#
#   make -s -f core.mk print-NAME      (prints NAME's value on one line)
#
# so that each fact below is written here and nowhere else.

# Folders whose *.cpp files are the core, lowest layer first.
LED_CORE_SRC_DIRS := led blink kernel
# The core's half of the kernel's LED class: built only with
# LED_DRV_CLASS=y, so that the default module carries no class code.
LED_CORE_CLASS_SRC := kernel/led_class.cpp
# Folders of headers only; the core and the tools include from both
# (the user header as <linux/led_drv.h>, from include/uapi).
LED_CORE_HDR_DIRS := host include
LED_CORE_INCLUDE_DIRS := . include/uapi

# What keeps the C++ free of run-time support a kernel lacks: no C++
# library, no exceptions or RTTI, no guards around local statics, no
# unwind tables.
LED_CORE_CXXFLAGS := -ffreestanding -nostdinc++ -fno-exceptions -fno-rtti \
	-fno-threadsafe-statics -fno-asynchronous-unwind-tables

# Language standards the core is built with, newest first; kernels take
# the first that their C++ compiler knows.  The core itself stays within
# the last one.
LED_CORE_STDS := gnu++17 gnu++14 gnu++11

# Sections that only C++ run-time support fills: static constructors and
# destructors, unwind and exception tables.  No core object may have one.
LED_CORE_FORBIDDEN_SECTIONS := .init_array .fini_array .ctors .dtors \
	.eh_frame .gcc_except_table

# The symbols the core takes from the board's GPIO driver module.
LED_GPIO_DRV_SYMBOLS := hal_gpio_set_output get_pin_from_gpio usb_led_blink

# print-NAME is defined only when this file is make's own makefile, so
# that including it adds no target to Kbuild or the Makefiles.
ifeq ($(words $(MAKEFILE_LIST)),1)
print-%:
	@echo $($*)
endif
