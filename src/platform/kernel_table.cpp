#include "platform/kernel_table.h"

#include "platform/cpu_features.h"

namespace corvel {

namespace {

kernel_table fastest_kernels() {
    const cpu_features& f = cpu_features_of_this_processor();
    kernel_table t{aes_kernel::scalar, ghash_kernel::portable, base64_kernel::portable};
    if (f.pclmul) {
        t.ghash = ghash_kernel::clmul;
    }
    if (f.ssse3) {
        t.base64 = base64_kernel::ssse3;
    }
    return t;
}

kernel_table& table() {
    static kernel_table t = fastest_kernels();
    return t;
}

}  // namespace

const kernel_table& active_kernels() {
    return table();
}

bool kernel_available(aes_kernel k) {
    return k == aes_kernel::scalar;
}

bool kernel_available(ghash_kernel k) {
    switch (k) {
        case ghash_kernel::portable:
            return true;
        case ghash_kernel::clmul:
            return cpu_features_of_this_processor().pclmul;
    }
    return false;
}

bool kernel_available(base64_kernel k) {
    switch (k) {
        case base64_kernel::portable:
            return true;
        case base64_kernel::ssse3:
            return cpu_features_of_this_processor().ssse3;
    }
    return false;
}

bool pin_kernel(aes_kernel k) {
    if (!kernel_available(k)) {
        return false;
    }
    table().aes = k;
    return true;
}

bool pin_kernel(ghash_kernel k) {
    if (!kernel_available(k)) {
        return false;
    }
    table().ghash = k;
    return true;
}

bool pin_kernel(base64_kernel k) {
    if (!kernel_available(k)) {
        return false;
    }
    table().base64 = k;
    return true;
}

kernel_table kernels_of(kernel_set s) {
    switch (s) {
        case kernel_set::ssse3:
            return {aes_kernel::scalar, ghash_kernel::clmul, base64_kernel::ssse3};
        case kernel_set::portable:
            break;
    }
    return {aes_kernel::scalar, ghash_kernel::portable, base64_kernel::portable};
}

bool pin_kernel_set(kernel_set s) {
    const kernel_table t = kernels_of(s);
    if (!kernel_available(t.aes) || !kernel_available(t.ghash) || !kernel_available(t.base64)) {
        return false;
    }
    table() = t;
    return true;
}

const char* kernel_name(aes_kernel k) {
    switch (k) {
        case aes_kernel::scalar:
            break;
    }
    return "scalar";
}

const char* kernel_name(ghash_kernel k) {
    return k == ghash_kernel::clmul ? "clmul" : "portable";
}

const char* kernel_name(base64_kernel k) {
    return k == base64_kernel::ssse3 ? "ssse3" : "portable";
}

const char* kernel_set_name(kernel_set s) {
    return s == kernel_set::ssse3 ? "ssse3" : "portable";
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
