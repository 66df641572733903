# SPDX-License-Identifier: GPL-2.0-only
# led_drv.ko, built in this folder by the kernel's own build (see Kbuild).
#
#   make [KDIR=dir] [ARCH=arch CROSS_COMPILE=prefix] [O=dir] [target]
#
# KDIR  the kernel build tree; default: KERNEL_SRC if set (Yocto passes
#       that), else the running kernel's /lib/modules/$(uname -r)/build.
# O     the kernel's output tree, when it was built apart from its source
#       (KDIR then names the source).
# Kbuild's settings pass through: KBUILD_EXTRA_SYMBOLS, LED_BOARD,
# LED_DRV_PROC_MODE, LED_DRV_GPIO_STANDIN, LED_DRV_CLASS (y: the LEDs also
# in the kernel's LED class, which needs CONFIG_LEDS_CLASS), LED_CXX (the
# C++ compiler; default: the C compiler's own name with gcc as g++, clang
# as clang++), LED_CXXFLAGS; so do the kernel's own (INSTALL_MOD_PATH,
# INSTALL_MOD_DIR, MODLIB, V...).
#
# Targets:
#   modules          build led_drv.ko (the default)
#   modules_install  install it into the kernel's module tree
#   clean            remove what the build made (the kernel's clean, which
#                    deletes every object file below this folder)
#   check            the C++ object check on the objects a build left here
#   help             this text

HERE := $(abspath $(dir $(lastword $(MAKEFILE_LIST))))
include $(HERE)/core.mk

KDIR ?= $(or $(KERNEL_SRC),/lib/modules/$(shell uname -r)/build)
# Where the kernel's Module.symvers and configuration are.
objtree := $(abspath $(or $(O),$(KDIR)))

KMAKE = $(MAKE) -C $(KDIR) M=$(HERE)

.PHONY: modules modules_install clean check help kdir

modules modules_install clean: kdir
	+$(KMAKE) $@

kdir:
	@test -f $(KDIR)/Makefile || { \
		echo "KDIR=$(KDIR) is not a kernel build tree (make help)" >&2; \
		exit 1; }

check:
	KDIR=$(objtree) CROSS_COMPILE=$(CROSS_COMPILE) \
		$(HERE)/tests/kmod/check-objects.sh \
		$(HERE)/kernel/linux/host_linux.o \
		$(patsubst %.cpp,%.o,$(filter-out \
			$(if $(filter y,$(LED_DRV_CLASS)),,$(HERE)/$(LED_CORE_CLASS_SRC)), \
			$(sort $(wildcard $(LED_CORE_SRC_DIRS:%=$(HERE)/%/*.cpp)))))

help:
	@sed -n '2,/^$$/s/^# \{0,1\}//p' $(HERE)/Makefile
