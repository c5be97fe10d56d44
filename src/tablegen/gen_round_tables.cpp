// The T-table construction of AES-128 (FIPS 197): every round's AddRoundKey,
// SubBytes, ShiftRows and MixColumns folded into lookup tables, so that the
// library needs neither the key nor the S-box.
#include "tablegen/gen_round_tables.h"

#include "common/secure_clear.h"

namespace corvel {

namespace {

// Rows of the MixColumns matrix.
constexpr std::uint8_t mix_columns[4][4] = {{2, 3, 1, 1}, {1, 2, 3, 1}, {1, 1, 2, 3}, {3, 1, 1, 2}};

std::uint8_t gf_inverse(std::uint8_t x) {
    // x^254 = x^-1 in GF(2^8); 0 maps to 0.
    std::uint8_t result = 1;
    std::uint8_t power = x;
    for (int e = 254; e != 0; e >>= 1) {
        if ((e & 1) != 0) {
            result = gf_multiply(result, power);
        }
        power = gf_multiply(power, power);
    }
    return result;
}

std::uint8_t rotate_left(std::uint8_t b, int n) {
    return static_cast<std::uint8_t>(b << n | b >> (8 - n));
}

std::uint32_t word_of(const std::uint8_t* b) {
    return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
           std::uint32_t{b[3]} << 24;
}

}  // namespace

std::uint8_t gf_multiply(std::uint8_t a, std::uint8_t b) {
    std::uint8_t product = 0;
    for (int i = 0; i < 8; ++i) {
        if ((b & 1) != 0) {
            product ^= a;
        }
        const bool carry = (a & 0x80) != 0;
        a = static_cast<std::uint8_t>(a << 1);
        if (carry) {
            a ^= 0x1B;
        }
        b >>= 1;
    }
    return product;
}

std::uint8_t sbox_value(std::uint8_t x) {
    // FIPS 197 5.1.1: the multiplicative inverse, then the affine transform.
    const std::uint8_t inv = gf_inverse(x);
    return static_cast<std::uint8_t>(inv ^ rotate_left(inv, 1) ^ rotate_left(inv, 2) ^
                                     rotate_left(inv, 3) ^ rotate_left(inv, 4) ^ 0x63);
}

namespace {

// What every store is made of, whatever the key: the S-box, and for each
// byte position i of a full round the output word (S(v) times column i of
// the MixColumns matrix) that input v gives. Made once per process.
struct round_constants {
    std::uint8_t sbox[256];
    std::uint32_t column[4][256];
};

round_constants make_round_constants() {
    round_constants c{};
    for (int v = 0; v < 256; ++v) {
        const std::uint8_t s = sbox_value(static_cast<std::uint8_t>(v));
        c.sbox[v] = s;
        for (int i = 0; i < 4; ++i) {
            std::uint32_t word = 0;
            for (int row = 0; row < 4; ++row) {
                word |= std::uint32_t{gf_multiply(mix_columns[row][i], s)} << (8 * row);
            }
            c.column[i][v] = word;
        }
    }
    return c;
}

const round_constants& constants() {
    static const round_constants c = make_round_constants();
    return c;
}

}  // namespace

void expand_key(const std::uint8_t key[16], std::uint8_t round_keys[11][16]) {
    // FIPS 197 5.2 with Nk = 4: word w[i] is bytes 4(i mod 4).. of round key i/4.
    std::uint8_t w[44][4];
    for (int i = 0; i < 4; ++i) {
        for (int b = 0; b < 4; ++b) {
            w[i][b] = key[4 * i + b];
        }
    }
    const std::uint8_t* sbox = constants().sbox;
    std::uint8_t rcon = 1;
    for (int i = 4; i < 44; ++i) {
        std::uint8_t temp[4] = {w[i - 1][0], w[i - 1][1], w[i - 1][2], w[i - 1][3]};
        if (i % 4 == 0) {
            const std::uint8_t first = temp[0];
            temp[0] = static_cast<std::uint8_t>(sbox[temp[1]] ^ rcon);
            temp[1] = sbox[temp[2]];
            temp[2] = sbox[temp[3]];
            temp[3] = sbox[first];
            rcon = gf_multiply(rcon, 2);
        }
        for (int b = 0; b < 4; ++b) {
            w[i][b] = static_cast<std::uint8_t>(w[i - 4][b] ^ temp[b]);
        }
    }
    for (int n = 0; n < 11; ++n) {
        for (int q = 0; q < 4; ++q) {
            for (int b = 0; b < 4; ++b) {
                round_keys[n][4 * q + b] = w[4 * n + q][b];
            }
        }
    }
    secure_clear(w, sizeof w);
}

void gen_round_tables(const std::uint8_t key[16], const table_randomness* randomness,
                      table_store& tables) {
    const round_constants& c = constants();
    std::uint8_t round_keys[11][16];
    expand_key(key, round_keys);

    for (int r = 0; r < 10; ++r) {
        for (int j = 0; j < 4; ++j) {
            // The four masks of one output word cancel each other.
            std::uint32_t masks[4] = {0, 0, 0, 0};
            // Shares of the last round key's word j; plain: all in byte i's table.
            std::uint32_t shares[4] = {0, 0, 0, 0};
            const std::uint32_t last_key_word = word_of(&round_keys[10][4 * j]);
            if (randomness != nullptr) {
                for (int i = 0; i < 3; ++i) {
                    masks[i] = randomness->masks[r][j][i];
                    shares[i] = randomness->shares[j][i];
                }
                masks[3] = masks[0] ^ masks[1] ^ masks[2];
                shares[3] = last_key_word ^ shares[0] ^ shares[1] ^ shares[2];
            } else {
                for (int i = 0; i < 4; ++i) {
                    shares[i] = last_key_word & (0xFFu << (8 * i));
                }
            }
            for (int i = 0; i < 4; ++i) {
                const int q = (j + i) % 4;
                const std::uint8_t k = round_keys[r][4 * q + i];
                std::uint32_t* table = tables[16 * r + 4 * j + i];
                if (r < 9) {
                    const std::uint32_t* column = c.column[i];
                    for (int x = 0; x < 256; ++x) {
                        table[x] = column[x ^ k] ^ masks[i];
                    }
                } else {
                    for (int x = 0; x < 256; ++x) {
                        table[x] = (std::uint32_t{c.sbox[x ^ k]} << (8 * i)) ^ shares[i] ^ masks[i];
                    }
                }
            }
        }
    }
    secure_clear(round_keys, sizeof round_keys);
}

}  // namespace corvel
