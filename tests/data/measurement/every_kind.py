#!/usr/bin/env python3
"""Writes every_kind.bin: a download file (DOWNLOAD header and flash elements) holding every
element shape and kind the decoder knows, in and out of time elements, CRC-wrapped elements and
an end element followed by bytes that must not be decoded. every_kind.xml is its decoded form,
checked element by element; the tables and ppb fixtures beside it are read from that file.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from meter_vectors import scramble, own_telegram, history_telegram  # noqa: E402


def f32(x):
    return struct.pack(">f", x)


def u32(x):
    return struct.pack(">I", x & 0xFFFFFFFF)


def fixed(t, data):
    assert len(data) == 4
    return bytes([t]) + data


def short(t, data):
    return bytes([t, len(data) & 0xFF]) + data


def long_(t, data):
    return bytes([t]) + struct.pack(">H", len(data) & 0xFFFF) + data


def crc16_modbus(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def checked(inner):
    return bytes([0xC6]) + struct.pack(">H", len(inner) + 2) + inner + \
        struct.pack("<H", crc16_modbus(inner))


def record(tag, value):
    return bytes([tag]) + struct.pack(">H", len(value)) + value


def kind1_telegram():
    t = [0] * 30
    t[0], t[1], t[2], t[3] = 0x19, 0x44, 73, 106  # ZENNER
    t[6:10] = [0x78, 0x56, 0x34, 0x12]
    t[12] = 0xA1
    t[18:22] = [0x21, 0x43, 0x65, 0x87]
    return scramble(t, False) + [0x66]


def kind0_telegram():
    t = [0] * 30
    t[0], t[1], t[2], t[3] = 0x19, 0x44, 230, 30  # GWF
    t[6:10] = [0x01, 0x02, 0x03, 0x04]
    t[12] = 0x90
    t[14] = 0xE0
    t[18:22] = list((-42 & 0xFFFFFFFF).to_bytes(4, "little"))
    return scramble(t, False)


T0 = 1466431200  # 2016-06-20 14:00:00 UTC
elements = [
    # Before any time element: value kinds give empty lines, unlisted kinds are written.
    fixed(144, f32(9.0)),
    short(17, f32(1.0) + f32(2.0)),
    short(5, b"\x01\x02"),
    long_(0xC2, b"\xAB\xCD"),
    fixed(0x80, u32(T0)),
    fixed(0x81, bytes([1, 2, 3, 4])),
    fixed(0x82, u32(42)),
    fixed(137, u32(7)),
    fixed(139, u32(60010000)),
    fixed(144, f32(21.5)),
    fixed(145, f32(400.0)),
    fixed(146, f32(300.25)),
    fixed(147, f32(200.5)),
    fixed(148, f32(60.0)),
    fixed(149, f32(55.5)),
    fixed(150, f32(1013.25)),
    fixed(151, f32(12.75)),
    fixed(152, f32(415.0)),
    fixed(153, f32(37.0)),
    fixed(154, f32(19.25)),
    fixed(160, f32(3.625)),
    fixed(161, f32(4.125)),
    fixed(162, f32(19.875)),
    fixed(163, u32(5)),
    fixed(164, f32(0.0625)),
    fixed(166, u32(1202)),
    fixed(167, u32(1203)),
    fixed(168, u32(1204)),
    fixed(169, f32(1.03125)),
    fixed(170, f32(2.5)),
    fixed(171, u32(1205)),
    fixed(172, u32(1206)),
    fixed(173, u32(1207)),
    fixed(174, u32(1208)),
    fixed(175, u32(1209)),
    fixed(176, f32(0.15625)),
    fixed(178, f32(7.25)),
    fixed(180, f32(8.5)),
    fixed(0x83, u32(0xDEADBEEF)),
    short(17, f32(2.0) + f32(502.0)),
    short(18, f32(1.5) + f32(101.5)),
    short(19, f32(0.5) + f32(80.25)),
    short(20, f32(3.0) + f32(33.0)),
    short(21, bytes([0, 2, 0, 3]) + f32(12.5)),
    short(22, f32(480.0) + f32(14.0)),
    short(31, u32(11) + u32(21)),
    short(32, u32(0x80000005) + u32(60010000) + bytes([1, 2, 1, 3])),
    short(33, u32(152344) + u32(60010001) + bytes([1])),
    short(34, u32(0xFFFFFFFB) + u32(60010002)),
    short(35, u32(7) + u32(60010003) + bytes([0, 3])),
    short(36, f32(0.125) + u32(42)),
    short(38, struct.pack(">d", 1.5)),
    short(48, u32(482) + u32(16) + u32(491) + u32(2500)),
    short(49, u32(1) + u32(2) + u32(3) + u32(4)),
    short(50, u32(5) + u32(6) + u32(7) + u32(8)),
    short(51, u32(9) + u32(10) + u32(11) + u32(12)),
    short(58, f32(0.125) + f32(2.0) + f32(1.5) + f32(21.5) + f32(100.0)),
    short(59, f32(2.0) + f32(1.5) + f32(21.5) + f32(100.0)),
    short(65, bytes([0x82, 4, 0xAA, 0xBB, 0xCC])),
    short(6, bytes(range(3))),
    long_(0xC0, bytes([7, 0x10, 0x0E, 0xE0, 0x07, 6, 20, 14, 5, 9, 2, 0]) + u32(1) + u32(2) +
          b"ABCDEFGHIJKLMNO&" + b"12345678" + b"F"),
    long_(0xC1, b"1" + b'a"<&' + bytes([0x01, 0xE9])),
    long_(0xC1, bytes([0x40]) + bytes([0x2E, 0x44, 165, 17, 0x78, 0x56, 0x34, 0x12] + [0] * 4 +
                                      [0x7A] + [0] * 42 + [255])),
    long_(0xC1, bytes([0x41] + own_telegram())),
    long_(0xC1, bytes([0x50] + history_telegram())),
    long_(0xC1, bytes([0x42] + kind1_telegram())),
    long_(0xC1, bytes([0x43] + kind0_telegram())),
    long_(0xC1, b"\x20plain"),
    long_(0xC3, bytes([2, 10]) +
          b"$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,,,A*6A\r\n" + b"F"),
    long_(0xC3, bytes([3, 11, 1]) + record(1, u32(0x01020304)) + record(5, u32(7)) +
          record(70, b"\x00\x00") +
          record(3, b"\x00\x02" + f32(2.0) + f32(6.0) + u32(5) + u32(9)) +
          record(4, f32(21.5) + f32(2.0) + f32(1.5) + f32(100.0)) + b"F"),
    long_(0xC3, bytes([4, 11, 2]) + record(1, u32(9)) + record(2, bytes([0, 1, 0, 2, 0, 3, 0, 4])) +
          record(9, b"\x01") + b"E"),
    long_(0xC3, bytes([1, 3]) + b"AT+CSQ\r" + b"F"),
    long_(0xC4, bytes([1, 3]) + b"OK\n" + b"F"),
    checked(fixed(145, f32(123.5))),
    checked(short(5, b"\x09")),
    checked(fixed(146, f32(1.0)))[:-1] + b"\x00",  # wrong check: no text
    # A CRC-wrapped time element closes the first one.
    checked(fixed(0x80, u32(T0 + 600))),
    fixed(146, f32(12.5)),
    short(33, u32(6) + u32(10) + bytes([2])),
    short(64, u32(T0 + 900) + bytes([0x13])),
    fixed(144, f32(1.0)),  # after timestamp_info: no time element is open
    short(17, f32(1.0) + f32(2.0)),
    fixed(0x80, u32(T0 + 1200)),
    fixed(144, f32(-3.5)),
    short(22, f32(0.0) + f32(20.0)),
    bytes([0x00]),
    fixed(144, f32(99.0)),  # after the end element: never decoded
]

content = b"".join(elements)
header = ('<DOWNLOAD timestamp="1466431509" station_id="42" download_address="4096" '
          'download_size="%d" status="TI5767F815" next_download_address="%d"/>'
          % (len(content), 4096 + len(content))).encode()
here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "every_kind.bin"), "wb") as out:
    out.write(header + content)
