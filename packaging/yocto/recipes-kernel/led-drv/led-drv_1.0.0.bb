# SPDX-License-Identifier: GPL-2.0-only
SUMMARY = "Kernel module for the board's status LEDs (/proc/qv_led)"
DESCRIPTION = "Steady colours, pattern blinks run by one kernel timer, \
status queries and forcing every LED dark or lit, through the control file \
/proc/qv_led.  Needs the board's GPIO driver module gpio_drv, loaded first."
LICENSE = "GPL-2.0-only"
LIC_FILES_CHKSUM = "file://LICENSE;md5=b234ee4d69f5fce4486a80fdaf4a4263"

# module.bbclass runs the source's Makefile: make KERNEL_SRC=... O=... to
# build, make modules_install MODLIB=... to install.  The kernel's cross
# toolchain must include g++ (OE's does).
inherit module

# The source is this repository, which holds the layer in packaging/yocto.
# A firmware that fetches it instead sets SRC_URI and SRCREV and drops
# these three lines.
inherit externalsrc
EXTERNALSRC ?= "${@os.path.abspath(os.path.join(d.getVar('THISDIR'), '../../../..'))}"
EXTERNALSRC_BUILD ?= "${EXTERNALSRC}"

# The board's gpio_drv recipe: built first, and the Module.symvers it
# installs (as module.bbclass does, under ${includedir}/<recipe>/) gives
# led_drv gpio_drv's symbol versions.
LED_DRV_GPIO_RECIPE ?= "gpio-drv"
DEPENDS += "${LED_DRV_GPIO_RECIPE}"
python __anonymous () {
    gpio = d.getVar('LED_DRV_GPIO_RECIPE')
    # module.bbclass itself adds those of dependencies named kernel-module-*.
    if gpio and not gpio.startswith('kernel-module-'):
        d.appendVar('KBUILD_EXTRA_SYMBOLS',
                    ' ${STAGING_INCDIR}/%s/Module.symvers' % gpio)
}

# Build settings of the module (Kbuild), empty for its defaults: the board
# table and the mode of /proc/qv_led.
LED_DRV_BOARD ?= ""
LED_DRV_PROC_MODE ?= ""
EXTRA_OEMAKE += "${@'LED_BOARD=' + d.getVar('LED_DRV_BOARD') if d.getVar('LED_DRV_BOARD') else ''} \
    ${@'LED_DRV_PROC_MODE=' + d.getVar('LED_DRV_PROC_MODE') if d.getVar('LED_DRV_PROC_MODE') else ''}"

RPROVIDES:${PN} += "kernel-module-led-drv"
KERNEL_MODULE_AUTOLOAD += "led_drv"
