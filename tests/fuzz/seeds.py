#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-only
# Writes the seed corpus of fuzz_ops into corpus/: short operation
# sequences that reach each command, the report, writes, time across the
# tick counter's wrap, unload/reload, and the LED class's operations among
# commands, force and triggers.  See fuzz_ops.cpp for the format.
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


# The LED class's operations; an LED is chosen by a byte, index - 1 on the
# default board.
CSET, CGET, CBLINK, CPATTERN, CCLEAR, CDEFER, CTRIGGER, CANY = range(8, 16)
ENDLESS = 0xffffffff


def ms(v):
    if v < 64:
        return bytes([v << 2])
    if v < 0x10000:
        return bytes([1]) + struct.pack('<H', v)
    return bytes([2]) + struct.pack('<I', v)


def repeat(r):
    if r == ENDLESS:
        return bytes([0])
    if r < 64:
        return bytes([r << 2 | 1])
    if r < 0x10000:
        return bytes([2]) + struct.pack('<H', r)
    return bytes([3]) + struct.pack('<I', r)


def cset(i, b):
    return bytes([CSET, i - 1, b])


def cget(i):
    return bytes([CGET, i - 1])


def cblink(i, on, off):
    return bytes([CBLINK, i - 1]) + ms(on) + ms(off)


def cpattern(i, entries, r):
    return bytes([CPATTERN, i - 1, len(entries), 0]) + \
        b''.join(bytes([lit]) + ms(t) for lit, t in entries) + repeat(r)


def cpattern_even(i, n, t, r, lit_first=0):
    return bytes([CPATTERN, i - 1, n, 1 | lit_first << 1]) + ms(t) + repeat(r)


def cclear(i):
    return bytes([CCLEAR, i - 1])


def cdefer(slot, i, b):
    return bytes([CDEFER, slot << 1 | 1, i - 1, b])


def capply(slot):
    return bytes([CDEFER, slot << 1])


def ctrigger(i, on):
    return bytes([CTRIGGER, 3 if on else 1, i - 1])


def csupersede(i):
    return bytes([CTRIGGER, 0, i - 1])


def cany(sub, index_byte, arg=1, token=None):
    return bytes([CANY, sub, index_byte, arg]) + (struct.pack('<I', token) if sub == 2 else b'')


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
    'class_set': bytes([0x01]) + cset(2, 1) + cget(2) + cset(11, 1) + cset(12, 0) + cget(11) +
    cblink(4, 0, 0) + cblink(5, 250, 250) + cblink(6, 100, 900) + advance(300) + cget(4) +
    cpattern(7, [(1, 100), (0, 200), (255, 100), (0, 0)], 3) + advance(200) + cclear(7) + cget(7),
    'class_defer': bytes([0x08]) + cdefer(0, 2, 1) + set_(2, 2) + capply(0) + cdefer(1, 4, 1) +
    cset(4, 0) + capply(1) + cdefer(2, 5, 1) + capply(2) + capply(2) + cdefer(3, 6, 1) +
    cblink(6, 100, 100) + capply(3) + cdefer(0, 7, 0) + csupersede(7) + capply(0) +
    # Two sets deferred at one count, applied in turn: both drive.
    cdefer(1, 8, 1) + cdefer(2, 8, 0) + capply(1) + capply(2),
    'class_force': bytes([0x05]) + force(0) + cblink(2, 100, 100) + cset(3, 1) + cdefer(0, 4, 1) +
    capply(0) + cpattern_even(5, 4, 40, ENDLESS) + advance(100) + force(2) + advance(100) +
    cget(2) + force(1) + cset(6, 1) + force(2) + cget(6),
    'class_trigger': bytes([0x02]) + ctrigger(2, True) + cset(2, 1) + set_(2, 2) + ctrigger(3, True) +
    force(0) + set_(3, 2) + force(2) + blink(3, 1, 2, 5, 0, 0, 1) + ctrigger(4, True) +
    bytes([RELOAD, RELOAD]) + set_(4, 2) + cany(0, 0) + cany(1, 13 << 2) + cany(2, 19 << 2, 1, 2) +
    cany(3, 1, 0) + cany(0, 0xff),
    'class_limits': bytes([0x03]) + cblink(2, 5, 1500) + cblink(3, 1, 0) + cblink(4, 0xffffffff, 1) +
    cblink(5, 0xffffffff, 0xffffffff) + cpattern_even(6, 64, 10, 1) + cpattern_even(7, 65, 10, 1) +
    cpattern_even(8, 2, 100, 0) + cpattern_even(9, 2, 100, 40000) + cpattern_even(10, 0, 1, 1) +
    cpattern(11, [(0, 0), (0, 0)], 1) + advance(2000) + cget(6),
    # A blink of a step at every pass (speed 56 at 100 Hz) on LED 1, read
    # while another CPU's passes step it around the read.
    'class_get_pass': bytes([0x04]) + blink(0, 1, 2, 55, 0, 0, 1) + cget(1) + cget(1),
}

here = os.path.dirname(os.path.abspath(__file__))
os.makedirs(os.path.join(here, 'corpus'), exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(here, 'corpus', name), 'wb') as f:
        f.write(data)
