#!/usr/bin/env python3
"""Computes the fixed vectors of ScramblerTests.cpp and ObfuscatedRegKeyTests.cpp from a
separate model of the value scrambler and the registry record (MD5 from hashlib), so that the
tests compare the C++ code with an independent computation rather than with itself.

Run: python3 tests/core/ScramblerVectors.py
"""
import hashlib
import struct

REGISTRY_KEY = b"{B27D4FA1-6C05-3dbe-41F8-E305A7C2D9FB}"
INI_KEY = b"{C4E71AB2-38D6-5021-7FCA-DEBAF40CB5E6}"
DEFAULT_KEY = b"{25FA08CD-73B1-6042-D815-30967A2E4851}"


class Rc4:
    def __init__(self, key):
        self.s = list(range(256))
        j = 0
        for i in range(256):
            j = (j + self.s[i] + key[i % len(key)]) % 256
            self.s[i], self.s[j] = self.s[j], self.s[i]
        self.i = self.j = 0

    def next(self):
        s = self.s
        self.i = (self.i + 1) % 256
        self.j = (self.j + s[self.i]) % 256
        s[self.i], s[self.j] = s[self.j], s[self.i]
        return s[(s[self.i] + s[self.j]) % 256]


class Scrambler:
    """Keystream bytes a, b per byte plus d, e per further pass; plaintext feedback byte."""

    def __init__(self, key, passes=1):
        self.rc4 = Rc4(key)
        self.passes = passes
        self.feedback = self.rc4.next()

    def encrypt(self, data):
        out = bytearray()
        for p in data:
            self.feedback ^= p
            a = self.rc4.next()
            b = self.rc4.next()
            c = (b + (a ^ self.feedback)) % 256
            for _ in range(self.passes - 1):
                d = self.rc4.next()
                e = self.rc4.next()
                c = ((c ^ d) + e) % 256
            out.append(c)
        return bytes(out)


def registry_record(payload, value_type):
    header = b"BVRG" + struct.pack("<III", 1, len(payload), value_type) + bytes(16)
    body = header + Scrambler(REGISTRY_KEY).encrypt(payload)
    digest = hashlib.md5(body).digest()
    return body[:16] + digest + body[32:]


def show(name, data):
    print(f"// {name} ({len(data)} bytes)")
    text = ", ".join(f"0x{b:02X}" for b in data)
    print("{" + text + "}")


# The model's keystream is plain RC4: check it against the classic "Key"/"Plaintext" vector.
rc4 = Rc4(b"Key")
assert bytes(rc4.next() ^ p for p in b"Plaintext") == bytes.fromhex("BBF316E8D940AF0AD3")

show("default key, 1 pass, 'abc'", Scrambler(DEFAULT_KEY).encrypt(b"abc"))
show("registry key, 1 pass, 'Hello, world'", Scrambler(REGISTRY_KEY).encrypt(b"Hello, world"))
show("INI key, 1 pass, 'Hello, world'", Scrambler(INI_KEY).encrypt(b"Hello, world"))
show("default key, 3 passes, 'Hello, world'", Scrambler(DEFAULT_KEY, 3).encrypt(b"Hello, world"))
show("default key, 7 passes, 'Hello, world'", Scrambler(DEFAULT_KEY, 7).encrypt(b"Hello, world"))
show("default key, 1 pass, 16 zero bytes", Scrambler(DEFAULT_KEY).encrypt(bytes(16)))
show("record REG_DWORD 0x12345678", registry_record(struct.pack("<I", 0x12345678), 4))
show("record REG_SZ 'abc'", registry_record(b"abc\0", 1))
show("record REG_MULTI_SZ 'a', 'bc'", registry_record(b"a\0bc\0\0", 7))
header = b"BVRG" + struct.pack("<III", 1, 0, 4) + bytes(16)
show("record with an empty payload", header[:16] + hashlib.md5(header).digest())


def ini_struct_text(data):
    """WritePrivateProfileStructW's text: two upper-case digits per byte, then the checksum byte."""
    return data.hex().upper() + f"{sum(data) % 256:02X}"


def ini_record_lines(payload, record_type):
    scrambled = Scrambler(INI_KEY).encrypt(payload)
    header = b"BVRG" + struct.pack("<IIII", 1, len(scrambled), record_type, 1) + hashlib.md5(scrambled).digest()
    return ini_struct_text(header), ini_struct_text(scrambled)


for name, payload, record_type in [
    ("INI number 0x00050000", struct.pack("<I", 0x50000), 4),
    ("INI number 4294967295", struct.pack("<I", 0xFFFFFFFF), 4),
    ("INI text 'abc'", b"abc", 1),
]:
    header_line, payload_line = ini_record_lines(payload, record_type)
    print(f"// {name}: header line, payload line")
    print(f'L"{header_line}",')
    print(f'L"{payload_line}",')
