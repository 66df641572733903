# SPDX-License-Identifier: GPL-2.0-only
SUMMARY = "Command line for the board's status LEDs (/proc/qv_led)"
DESCRIPTION = "Steady colours and blinks, status queries and the module's \
report (also as JSON or tab-separated rows), forcing every LED dark or lit, \
a live view and scripts, through the control file of led_drv."
LICENSE = "GPL-2.0-only"
LIC_FILES_CHKSUM = "file://LICENSE;md5=b234ee4d69f5fce4486a80fdaf4a4263"

# The source is this repository, which holds the layer in packaging/yocto.
# A firmware that fetches it instead sets SRC_URI and SRCREV and drops
# these two lines.
inherit externalsrc
EXTERNALSRC ?= "${@os.path.abspath(os.path.join(d.getVar('THISDIR'), '../../../..'))}"

# tools/ledctl/Makefile with the cross toolchain's CXX, CXXFLAGS and
# LDFLAGS from the environment; objects and the program go to ${B}.  The
# C++ runtime parts it uses are linked in, so the image needs no libstdc++
# for it, only the C library.
EXTRA_OEMAKE = "-C ${S}/tools/ledctl OUT=${B}"
do_configure[noexec] = "1"
do_compile() {
    oe_runmake
}
do_install() {
    oe_runmake install DESTDIR=${D} BINDIR=${bindir}
}

# It drives the LEDs through led_drv's control file.
RRECOMMENDS:${PN} += "kernel-module-led-drv"
