#include "platform/kernel_table.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/cpu_features.h"

namespace corvel {

namespace {

kernel_table fastest_kernels() {
    const cpu_features& f = cpu_features_of_this_processor();
    kernel_table t{aes_kernel::scalar, ghash_kernel::portable, base64_kernel::portable};
    if (f.avx512_vbmi) {
        t.aes = aes_kernel::vbmi;
    }
    if (f.pclmul) {
        t.ghash = ghash_kernel::clmul;
    }
    if (f.vpclmul512) {
        t.ghash = ghash_kernel::vpclmul;
    }
    if (f.ssse3) {
        t.base64 = base64_kernel::ssse3;
    }
    if (f.avx2) {
        t.base64 = base64_kernel::avx2;
    }
    if (f.avx512_vbmi) {
        t.base64 = base64_kernel::avx512_vbmi;
    }
    return t;
}

std::uint32_t pack(const kernel_table& t) {
    return 1u << 31 | static_cast<std::uint32_t>(t.aes) | static_cast<std::uint32_t>(t.ghash) << 8 |
           static_cast<std::uint32_t>(t.base64) << 16;
}

void store_table(const kernel_table& t) {
    detail::chosen_kernels.store(pack(t), std::memory_order_relaxed);
}

}  // namespace

constinit std::atomic<std::uint32_t> detail::chosen_kernels{0};

std::uint32_t detail::choose_kernels() {
    const std::uint32_t bits = pack(fastest_kernels());
    chosen_kernels.store(bits, std::memory_order_relaxed);
    return bits;
}

bool kernel_available(aes_kernel k) {
    switch (k) {
        case aes_kernel::scalar:
            return true;
        case aes_kernel::vbmi:
            return cpu_features_of_this_processor().avx512_vbmi;
    }
    return false;
}

bool kernel_available(ghash_kernel k) {
    switch (k) {
        case ghash_kernel::portable:
            return true;
        case ghash_kernel::clmul:
            return cpu_features_of_this_processor().pclmul;
        case ghash_kernel::vpclmul:
            return cpu_features_of_this_processor().vpclmul512;
    }
    return false;
}

bool kernel_available(base64_kernel k) {
    switch (k) {
        case base64_kernel::portable:
            return true;
        case base64_kernel::ssse3:
            return cpu_features_of_this_processor().ssse3;
        case base64_kernel::avx2:
            return cpu_features_of_this_processor().avx2;
        case base64_kernel::avx512_vbmi:
            return cpu_features_of_this_processor().avx512_vbmi;
    }
    return false;
}

namespace {

// pin_entry makes k the entry of the table at member entry, where the
// processor has it.
template <typename Kernel>
bool pin_entry(Kernel kernel_table::*entry, Kernel k) {
    if (!kernel_available(k)) {
        return false;
    }
    kernel_table t = active_kernels();
    t.*entry = k;
    store_table(t);
    return true;
}

}  // namespace

bool pin_kernel(aes_kernel k) {
    return pin_entry(&kernel_table::aes, k);
}

bool pin_kernel(ghash_kernel k) {
    return pin_entry(&kernel_table::ghash, k);
}

bool pin_kernel(base64_kernel k) {
    return pin_entry(&kernel_table::base64, k);
}

kernel_table kernels_of(kernel_set s) {
    switch (s) {
        case kernel_set::ssse3:
            return {aes_kernel::scalar, ghash_kernel::clmul, base64_kernel::ssse3};
        case kernel_set::avx2:
            return {aes_kernel::scalar, ghash_kernel::clmul, base64_kernel::avx2};
        case kernel_set::avx512:
            return {aes_kernel::vbmi, ghash_kernel::vpclmul, base64_kernel::avx512_vbmi};
        case kernel_set::portable:
            break;
    }
    return {aes_kernel::scalar, ghash_kernel::portable, base64_kernel::portable};
}

std::size_t distinct_kernel_sets(kernel_uses uses, kernel_set (&out)[std::size(all_kernel_sets)]) {
    std::size_t count = 0;
    for (const kernel_set s : all_kernel_sets) {
        const kernel_table t = kernels_of(s);
        bool seen = false;
        for (std::size_t i = 0; i < count; ++i) {
            const kernel_table u = kernels_of(out[i]);
            seen = seen || ((!uses.aes || u.aes == t.aes) && (!uses.ghash || u.ghash == t.ghash) &&
                            (!uses.base64 || u.base64 == t.base64));
        }
        if (!seen) {
            out[count++] = s;
        }
    }
    return count;
}

bool pin_kernel_set(kernel_set s) {
    const kernel_table t = kernels_of(s);
    if (!kernel_available(t.aes) || !kernel_available(t.ghash) || !kernel_available(t.base64)) {
        return false;
    }
    store_table(t);
    return true;
}

const char* kernel_name(aes_kernel k) {
    return k == aes_kernel::vbmi ? "vbmi" : "scalar";
}

const char* kernel_name(ghash_kernel k) {
    switch (k) {
        case ghash_kernel::clmul:
            return "clmul";
        case ghash_kernel::vpclmul:
            return "vpclmul";
        case ghash_kernel::portable:
            break;
    }
    return "portable";
}

const char* kernel_name(base64_kernel k) {
    switch (k) {
        case base64_kernel::ssse3:
            return "ssse3";
        case base64_kernel::avx2:
            return "avx2";
        case base64_kernel::avx512_vbmi:
            return "avx512_vbmi";
        case base64_kernel::portable:
            break;
    }
    return "portable";
}

const char* kernel_set_name(kernel_set s) {
    switch (s) {
        case kernel_set::ssse3:
            return "ssse3";
        case kernel_set::avx2:
            return "avx2";
        case kernel_set::avx512:
            return "avx512";
        case kernel_set::portable:
            break;
    }
    return "portable";
}

bool kernel_set_named(std::string_view name, kernel_set& out) {
    for (const kernel_set s : all_kernel_sets) {
        if (name == kernel_set_name(s)) {
            out = s;
            return true;
        }
    }
    return false;
}

}  // namespace corvel
