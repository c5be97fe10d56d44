#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora into fuzz/corpus/<target>/.

The seeds are structural and hold nothing that depends on a build key: the
envelopes of the `open` seeds are random bytes, and the texts that open are
sealed by the target itself at run time (its flag bit 0).
"""
import base64
import os
import random
import struct

here = os.path.dirname(os.path.abspath(__file__))
rng = random.Random(20261222)


def write(target, name, data):
    d = os.path.join(here, "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def rand(n):
    return bytes(rng.randrange(256) for _ in range(n))


# open: flags, int32 length, sealed text.
def open_seed(flags, length, rest):
    return bytes([flags]) + struct.pack("<i", length) + rest


for n in (0, 1, 2, 3, 20, 100, 749):
    write("open", f"random-envelope-{n}", open_seed(0, n, base64.b64encode(rand(16 + n))))
write("open", "short-envelope", open_seed(0, 40, base64.b64encode(rand(20))))
write("open", "huge-length", open_seed(0, (1 << 29) - 1, base64.b64encode(rand(17))))
write("open", "too-large-length", open_seed(0, 1 << 29, base64.b64encode(rand(17))))
write("open", "negative-length", open_seed(0, -1, base64.b64encode(rand(17))))
write("open", "empty", open_seed(0, 5, b""))
write("open", "one-char", open_seed(0, 5, b"Q"))
write("open", "foreign-first", open_seed(0, 5, b"-QUJD"))
write("open", "sealed-own-length", open_seed(3, 0, b"attack at dawn"))
write("open", "sealed-one-short", open_seed(3, -1, b"attack at dawn"))
write("open", "sealed-one-long", open_seed(3, 1, b"attack at dawn"))
write("open", "sealed-then-text", open_seed(3, 0, b"seventeen bytes!!\0QUJDRA=="))
write("open", "sealed-then-junk", open_seed(3, 0, b"x\0= \n-_\xff"))
write("open", "sealed-any-length", open_seed(1, 100, bytes(range(1, 101))))

# round_trip: the text up to its first zero byte.
for n in (1, 2, 3, 15, 16, 17, 748, 749, 750, 1000):
    write("round_trip", f"text-{n}", bytes(1 + (i * 7) % 255 for i in range(n)))
write("round_trip", "high-bytes", bytes(range(128, 256)))
write("round_trip", "zero-inside", b"before\0after")

# base64: bytes to encode, and the same bytes as text to decode.
for name, data in [
    ("rfc4648", b"foobar"),
    ("padded", b"Zm9vYg=="),
    ("unpadded", b"Zm9vYg"),
    ("leftover-char", b"Zm9vY"),
    ("space", b"Zm9v YmFy"),
    ("inner-pad", b"Zm9=YmFy"),
    ("url-safe", b"Zm-v"),
    ("last-chars", b"+/8="),
    ("trailing-bits", b"Zh=="),
    ("binary", rand(64)),
]:
    write("base64", name, data)


# engine: key, flags, tag byte, IV length, AAD length, flip, seed, then the
# IV, AAD and text.
def engine_seed(flags, tag, iv_len, aad_len, text_len):
    header = rand(16) + bytes([flags, tag]) + struct.pack("<HH", iv_len, aad_len)
    header += bytes([rng.randrange(256)]) + rand(8)
    return header + rand(iv_len) + rand(aad_len) + rand(text_len)


write("engine", "iv12-aad3-text33", engine_seed(0, 12, 12, 3, 33))
write("engine", "masked-iv12-text100", engine_seed(1, 12, 12, 3, 100))
write("engine", "in-place-iv8", engine_seed(3, 0, 8, 20, 17))
write("engine", "iv-empty", engine_seed(1, 12, 0, 5, 31))
write("engine", "iv60-tag4", engine_seed(0, 0, 60, 0, 16))
write("engine", "iv1-no-text", engine_seed(1, 7, 1, 16, 0))
write("engine", "bad-tag-length", engine_seed(4, 3, 12, 3, 10))
write("engine", "clmul-iv12-text64", engine_seed(8, 12, 12, 3, 64))
write("engine", "clmul-masked-iv16-aad40", engine_seed(9, 5, 16, 40, 70))
write("engine", "iv129", engine_seed(0, 12, 129, 3, 40))
write("engine", "clmul-iv300-aad0", engine_seed(8, 9, 300, 0, 50))
