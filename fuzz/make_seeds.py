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


# The engine's batches: the first batch with the zero block (12-byte IV) and
# without it (any other IV), for one to three counter blocks; whole chunks
# of 128 blocks, a shorter run, and the one to three blocks left after them.
blocks = 16
first = 2 * blocks  # the keystream of the first batch
write("engine", "iv12-text0", engine_seed(0, 12, 12, 0, 0))
write("engine", "iv12-text16", engine_seed(0, 12, 12, 4, 16))
write("engine", "iv16-text32", engine_seed(1, 12, 16, 4, 32))
write("engine", "iv12-chunk-tail3", engine_seed(0, 12, 12, 7, first + 128 * blocks + 3 * blocks))
write("engine", "iv12-two-chunks-tail1", engine_seed(8, 12, 12, 0, first + 256 * blocks + 5))
write("engine", "iv8-run100-tail2", engine_seed(1, 12, 8, 3, first + 100 * blocks + 2 * blocks))
write("engine", "clmul-iv12-chunk", engine_seed(9, 12, 12, 16, first + 128 * blocks))


# A counter that wraps inside a chunk: an IV that is not 12 bytes whose J0,
# GHASH under H = E(0) of the IV and its length block, ends in FFFFFFC0, so
# that the chunk after the first batch counts through 2^32. The IV is solved
# for from the seed's key.
def gf_multiply(x, y):
    z, v = 0, y
    for i in range(127, -1, -1):
        if (x >> i) & 1:
            z ^= v
        v = (v >> 1) ^ (0xE1 << 120) if v & 1 else v >> 1
    return z


def gf_inverse(x):
    # x^(2^128 - 2)
    result, power = 1 << 127, x
    for _ in range(127):
        power = gf_multiply(power, power)
        result = gf_multiply(result, power)
    return result


def wrapping_seed(flags, text_len):
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

    seed = engine_seed(flags, 12, 16, 0, text_len)
    key = seed[:16]
    encryptor = Cipher(algorithms.AES(key), modes.ECB()).encryptor()
    h = int.from_bytes(encryptor.update(bytes(16)), "big")
    j0 = int.from_bytes(rand(12) + bytes.fromhex("ffffffc0"), "big")
    length_block = 16 * 8
    h_inverse = gf_inverse(h)
    # J0 = ((IV * H) ^ L) * H
    iv = gf_multiply(gf_multiply(j0, h_inverse) ^ length_block, h_inverse)
    # The block function's own counter run starts at FFFFFF80 and wraps too.
    header = seed[:23] + struct.pack("<I", 0xFFFFFF80) + seed[27:31]
    return header + iv.to_bytes(16, "big") + seed[31 + 16:]


write("engine", "iv16-counter-wraps-in-chunk", wrapping_seed(0, first + 128 * blocks + 16))
write("engine", "clmul-iv16-counter-wraps", wrapping_seed(8, first + 70 * blocks))


# The VPCLMULQDQ GHASH kernel (flag bits 3 and 5), which hashes runs of
# eight blocks and more in groups of eight: over a long IV and AAD with
# blocks left after the groups, over exactly one group of AAD and whole
# chunks of text, and with a counter that wraps.
write("engine", "vpclmul-iv300-aad130-text100", engine_seed(40, 12, 300, 130, 100))
write("engine", "vpclmul-masked-aad128-chunk-tail3",
      engine_seed(41, 12, 12, 128, first + 128 * blocks + 3 * blocks + 7))
write("engine", "vpclmul-iv16-counter-wraps", wrapping_seed(40, first + 70 * blocks))

# base64: texts that reach the VBMI kernel's whole steps of 64 characters
# and its masked last step, one of them with a byte outside the alphabet in
# its second whole step; as bytes, the second encodes in three whole steps
# and a masked step of twelve groups.
write("base64", "long-text", base64.b64encode(rand(150)))
stopped = bytearray(base64.b64encode(rand(135)))
stopped[100] = ord("*")
write("base64", "stop-in-whole-step", bytes(stopped))

# buffer: any bytes, used both as a text and as a sealed text.
buffer_rng = random.Random(20270102)


def buffer_bytes(n):
    return bytes(buffer_rng.randrange(256) for _ in range(n))


write("buffer", "empty", b"")
write("buffer", "zero-bytes", b"\0a\0b\0\0")
write("buffer", "tag-alone", b"A" * 22)
write("buffer", "tag-and-two", b"A" * 24)
write("buffer", "padding-in-tag", b"A" * 10 + b"=" + b"A" * 40)
write("buffer", "base64-116", base64.b64encode(buffer_bytes(116)))
write("buffer", "base64-765-then-junk", base64.b64encode(buffer_bytes(765)) + b"=\0junk")
write("buffer", "zeros-749", bytes(749))
write("buffer", "random-1000", buffer_bytes(1000))
