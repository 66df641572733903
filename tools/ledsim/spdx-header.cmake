# SPDX-License-Identifier: GPL-2.0-only
# cmake -DIN=FILE -DOUT=FILE -P spdx-header.cmake: OUT is IN after an XML
# comment with the licence line, as every file in the repository starts.
file(READ ${IN} body)
file(WRITE ${OUT} "<!-- SPDX-License-Identifier: GPL-2.0-only -->\n${body}")
