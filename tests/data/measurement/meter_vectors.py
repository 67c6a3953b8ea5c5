#!/usr/bin/env python3
"""Independent encoder of the meter telegram test vectors used by flash_decoder_test.cpp.

The keystream is a 32-bit shift register: feedback = bit31 ^ bit21 ^ bit1 ^ bit0, shifted in at
bit 0; bytes are eight steps, first feedback bit most significant. Seeds are the station's two
meter constants XOR the big-endian words t[2..5], t[6..9], t[12..15]; positions 17..q-1 are
scrambled except the block check bytes.
"""
SEED_KIND2 = 0x5A3C96E1
SEED_OTHER = 0xC3A5F00D
CHECKS = {28, 29, 46, 47, 64, 65, 82, 83}


def keystream(seed):
    reg = seed
    while True:
        b = 0
        for _ in range(8):
            fb = ((reg >> 31) ^ (reg >> 21) ^ (reg >> 1) ^ reg) & 1
            reg = ((reg << 1) | fb) & 0xFFFFFFFF
            b = (b << 1) | fb
        yield b


def be32(t, i):
    return (t[i] << 24) | (t[i + 1] << 16) | (t[i + 2] << 8) | t[i + 3]


def scramble(plain, kind2):
    q = plain[0] + 3 + 2 * ((plain[0] - 9 + 15) // 16)
    seed = (SEED_KIND2 if kind2 else SEED_OTHER) ^ be32(plain, 2) ^ be32(plain, 6) ^ be32(plain, 12)
    ks = keystream(seed)
    out = list(plain)
    for i in range(17, min(q, 256)):
        if i in CHECKS:
            continue
        out[i] ^= next(ks)
    return out


def own_telegram():
    t = [0] * 55
    t[0], t[1], t[2], t[3] = 0x2E, 0x44, 86, 58
    t[5] = 0x32
    t[6:10] = [0x4E, 0x61, 0xBC, 0x00]  # 12345678 little-endian
    t[12] = 0x85
    t[18:22] = list((152365).to_bytes(4, "big"))
    t[22] = 7
    t[23:27] = [0x80, 0x00, 0x04, 0xD2]  # -1234
    t[27] = 3
    return scramble(t, False) + [0x80]


def history_telegram():
    t = [0] * 99
    t[0], t[1], t[2], t[3] = 0x56, 0x44, 36, 35
    t[6:10] = [0x11, 0x22, 0x33, 0x44]
    t[12] = 0xA2
    t[14] = 0x20
    t[18:22] = list((1000).to_bytes(4, "little"))
    values = list(range(1, 24)) + [-1]
    offsets = [32 + 2 * i for i in range(7)] + [48 + 2 * i for i in range(8)] + \
              [66 + 2 * i for i in range(8)] + [84]
    for v, at in zip(values, offsets):
        t[at:at + 2] = list((v & 0xFFFF).to_bytes(2, "little"))
    return scramble(t, True) + [0xFF]


if __name__ == "__main__":
    print("own", "".join("%02X" % b for b in own_telegram()))
    print("history", "".join("%02X" % b for b in history_telegram()))
