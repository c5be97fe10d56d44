// GHASH: the reference multiplication, the hash over whole and partial
// blocks, on the kernel of the chosen kernel record: the portable kernel
// (ghash_portable.cpp) where the record brings none.
#include "cipher/ghash.h"

#include <cstring>

#include "common/checked_copy.h"
#include "common/secure_clear.h"
#include "platform/kernel_table.h"

namespace corvel {

void ghash_blocks(const std::uint8_t* h, std::uint8_t* y, const std::uint8_t* data,
                  std::size_t count) {
    if (count == 0) {
        return;
    }
    if (const ghash_blocks_fn kernel = active_kernels().ghash_blocks) {
        kernel(h, y, data, count);
    } else {
        ghash_blocks_portable(h, y, data, count);
    }
}

int gf128_multiply(const std::uint8_t* x, const std::uint8_t* y, std::uint8_t* z,
                   std::size_t z_size) {
    std::uint8_t v[block_size];
    if (memcpy_s(v, sizeof v, y, block_size) != 0) {
        return -1;
    }
    if (checked_fill(z, z_size, 0, block_size) != 0) {
        secure_clear(v, sizeof v);
        return -1;
    }
    // The product grows in a local block, which the compiler knows aliases
    // neither x nor v, and reaches z once at the end.
    std::uint8_t product[block_size] = {};
    for (int i = 0; i < 128; ++i) {
        // Bit i of x, taken from the most significant bit of byte 0 onwards.
        const std::uint8_t take =
            mask_from_bit(static_cast<std::uint32_t>(x[i / 8] >> (7 - i % 8)));
        for (std::uint32_t k = 0; k < block_size; ++k) {
            product[k] = select(take, static_cast<std::uint8_t>(product[k] ^ v[k]), product[k]);
        }
        // The update after the last bit could not change z.
        if (i != 127) {
            multiply_by_x(v, gcm_reduction);
        }
    }
    const int copied = memcpy_s(z, z_size, product, block_size);
    secure_clear(product, sizeof product);
    secure_clear(v, sizeof v);
    return copied == 0 ? 0 : -1;
}

int ghash(const std::uint8_t* h, const std::uint8_t* initial, const std::uint8_t* data,
          std::uint32_t data_length, std::uint8_t* y, std::size_t y_size) {
    if (initial == nullptr) {
        if (checked_fill(y, y_size, 0, block_size) != 0) {
            return -7;
        }
    } else if (initial != y) {
        if (memcpy_s(y, y_size, initial, block_size) != 0) {
            return -8;
        }
    } else if (y_size < block_size) {
        return -8;  // a running hash needs the whole block
    }
    const std::uint32_t whole = data_length / block_size;
    const std::uint32_t rest = data_length % block_size;
    ghash_blocks(h, y, data, whole);
    if (rest != 0) {
        // A short last block counts as extended with zero bytes.
        std::uint8_t last[block_size] = {};
        std::memcpy(last, data + static_cast<std::size_t>(block_size) * whole, rest);
        ghash_blocks(h, y, last, 1);
    }
    return 0;
}

}  // namespace corvel
