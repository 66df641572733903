#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-only
# Writes the seed corpus of fuzz_ops into corpus/: short operation
# sequences that reach each command, the report, writes, time across the
# tick counter's wrap and unload/reload.  See fuzz_ops.cpp for the format.
import os
import struct

IOCTL, READ, WRITE, ADVANCE, PASS, RELOAD, REOPEN = 0, 2, 3, 4, 5, 6, 7
SET, BLINK, ADV, STATUS, FORCE = 0, 1, 2, 3, 4
GOOD, RO, HOLE, INTO_RO, INTO_HOLE, INTO_KERNEL, NULL = range(7)


def ioctl(sel, kind, rec, off=0):
    return bytes([IOCTL, sel, kind]) + struct.pack('<H', off) + rec


def set_(i, color, kind=GOOD):
    return ioctl(SET, kind, struct.pack('<II', i, color))


def blink(i, lo, hi, speed, count, seconds, end, kind=GOOD):
    return ioctl(BLINK, kind, struct.pack('<IIIIHHI', i, lo, hi, speed, count, seconds, end))


def adv(i, pattern, plen, lo, hi, speed, times, end, kind=GOOD):
    rec = struct.pack('<QIB3xIIIH2xI4x', pattern, i, plen, lo, hi, speed, times, end)
    return ioctl(ADV, kind, rec)


def status(i, kind=GOOD):
    return ioctl(STATUS, kind, struct.pack('<III', i, 0, 0))


def force(mode, kind=GOOD):
    return ioctl(FORCE, kind, bytes([mode]))


def read(count, kind=GOOD, off=0, rewind=True):
    return bytes([READ]) + struct.pack('<H', count) + bytes([0x81 if rewind else 0, kind]) + \
        struct.pack('<H', off)


def write(count, kind=GOOD):
    return bytes([WRITE]) + struct.pack('<H', count) + bytes([kind, 0, 0])


def advance(ticks):
    if ticks >= 512:
        return bytes([ADVANCE]) + struct.pack('<H', 0x8000 | (ticks // 4))
    return bytes([ADVANCE]) + struct.pack('<H', ticks)


# setup byte: bits 0-1 tick rate (100, 250, 300, 1000), bit 2 interleaved
# timer passes, bits 3-7 how far before the wrap the clock starts.
seeds = {
    'report': bytes([0xf8]) + read(4096) + advance(200) + read(100) + read(100, rewind=False),
    'commands': bytes([0x01]) + set_(2, 2) + status(2) + blink(4, 1, 4, 5, 10, 0, 2) +
    status(4) + advance(150) + status(4) + force(0) + set_(2, 4) + force(2) + force(9),
    'pattern': bytes([0x08]) + adv(5, 0x2d, 6, 1, 2, 5, 3, 1) + advance(30) +
    adv(7, 0xffffffffffffffff, 64, 1, 0xffff, 100, 0xffff, 1) + advance(400) + read(4096),
    'badptr': bytes([0x02]) + set_(2, 2, RO) + set_(2, 2, HOLE) + status(3, RO) +
    status(3, INTO_HOLE) + adv(2, 1, 2, 1, 2, 1, 4, 1, INTO_HOLE) + read(4096, INTO_RO) +
    read(64, INTO_KERNEL) + write(10, NULL) + write(10, GOOD),
    'wrap': bytes([0x00]) + blink(2, 1, 2, 1, 0, 0, 1) + adv(4, 0x5, 3, 1, 2, 7, 0xffff, 1) +
    advance(8000) + status(2) + advance(500) + read(4096),
    'reload': bytes([0x04]) + blink(2, 1, 2, 10, 0, 0, 1) + bytes([RELOAD]) + set_(2, 2) +
    read(100) + bytes([RELOAD]) + advance(50) + bytes([PASS]) + bytes([REOPEN]) + read(4096) +
    bytes([RELOAD, RELOAD]) + blink(3, 1, 2, 2, 4, 0, 1) + advance(300),
}

here = os.path.dirname(os.path.abspath(__file__))
os.makedirs(os.path.join(here, 'corpus'), exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(here, 'corpus', name), 'wb') as f:
        f.write(data)
