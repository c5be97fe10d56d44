#include "platform/kernel_table.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace corvel {

namespace {

constexpr kernel_op all_ops[] = {kernel_op::aes, kernel_op::ghash, kernel_op::base64};

bool same_kernel(const kernel_record& a, const kernel_record& b, kernel_op op) {
    return std::strcmp(kernel_name(a, op), kernel_name(b, op)) == 0;
}

// take_kernel gives to the kernel of op from from.
void take_kernel(kernel_record& to, const kernel_record& from, kernel_op op) {
    to.kernel_names[static_cast<std::size_t>(op)] = kernel_name(from, op);
    switch (op) {
        case kernel_op::aes:
            to.counter_run = from.counter_run;
            to.wide_run_blocks = from.wide_run_blocks;
            break;
        case kernel_op::ghash:
            to.ghash_blocks = from.ghash_blocks;
            break;
        case kernel_op::base64:
            to.base64_encode = from.base64_encode;
            to.base64_decode = from.base64_decode;
            break;
    }
}

// runs_all tells whether the processor runs every kernel of r (a composed
// record's kernels are each taken from a record that the processor runs).
bool runs_all(const kernel_record& r) {
    bool all = true;
    for (const kernel_op op : all_ops) {
        all = all && r.runs(op);
    }
    return all;
}

// record_like is the listed record with the kernels of r, or null.
const kernel_record* record_like(const kernel_record& r) {
    for (std::size_t i = 0; i < kernel_record_count; ++i) {
        if (same_kernels(*kernel_records[i], r)) {
            return kernel_records[i];
        }
    }
    return nullptr;
}

// composed returns r itself where a listed record has its kernels, else a
// copy held in static memory: a choice of kernels from several records.
const kernel_record* composed(const kernel_record& r, kernel_record& storage) {
    if (const kernel_record* listed = record_like(r)) {
        return listed;
    }
    storage = r;
    storage.name = "composed";
    storage.runs = [](kernel_op) { return true; };
    return &storage;
}

kernel_record fastest_kernels() {
    kernel_record t = *kernel_records[0];
    for (const kernel_op op : all_ops) {
        for (std::size_t i = 1; i < kernel_record_count; ++i) {
            if (kernel_records[i]->runs(op)) {
                take_kernel(t, *kernel_records[i], op);
            }
        }
    }
    return t;
}

// A first choice that no record holds whole (a processor with some of a
// set's features), and a pin of one primitive's kernel.
constinit kernel_record first_choice{};
constinit kernel_record pinned{};

}  // namespace

constinit std::atomic<const kernel_record*> detail::chosen_kernels{nullptr};

const kernel_record* detail::choose_kernels() {
    const kernel_record fastest = fastest_kernels();
    const kernel_record* chosen = record_like(fastest);
    if (chosen == nullptr) {
        // Every thread that chooses first writes the same, before the store.
        static const kernel_record* const once = composed(fastest, first_choice);
        chosen = once;
    }
    chosen_kernels.store(chosen, std::memory_order_relaxed);
    return chosen;
}

bool same_kernels(const kernel_record& a, const kernel_record& b) {
    bool same = true;
    for (const kernel_op op : all_ops) {
        same = same && same_kernel(a, b, op);
    }
    return same;
}

bool kernel_set_available(const kernel_record& s) {
    return runs_all(s);
}

bool pin_kernel_set(const kernel_record& s) {
    if (!runs_all(s)) {
        return false;
    }
    detail::chosen_kernels.store(&s, std::memory_order_relaxed);
    return true;
}

const kernel_record* kernel_set_named(std::string_view name) {
    for (std::size_t i = 0; i < kernel_record_count; ++i) {
        if (name == kernel_records[i]->name) {
            return kernel_records[i];
        }
    }
    return nullptr;
}

const kernel_record* kernel_named(kernel_op op, std::string_view name) {
    for (std::size_t i = 0; i < kernel_record_count; ++i) {
        if (name == kernel_name(*kernel_records[i], op)) {
            return kernel_records[i];
        }
    }
    return nullptr;
}

bool kernel_available(kernel_op op, std::string_view name) {
    const kernel_record* r = kernel_named(op, name);
    return r != nullptr && r->runs(op);
}

bool pin_kernel(kernel_op op, std::string_view name) {
    if (!kernel_available(op, name)) {
        return false;
    }
    kernel_record t = active_kernels();
    take_kernel(t, *kernel_named(op, name), op);
    detail::chosen_kernels.store(composed(t, pinned), std::memory_order_relaxed);
    return true;
}

std::size_t distinct_kernels(kernel_op op, const char** out) {
    std::size_t count = 0;
    for (std::size_t s = 0; s < kernel_record_count; ++s) {
        if (kernel_named(op, kernel_name(*kernel_records[s], op)) == kernel_records[s]) {
            out[count++] = kernel_name(*kernel_records[s], op);
        }
    }
    return count;
}

std::size_t distinct_kernel_sets(kernel_uses uses, const kernel_record** out) {
    std::size_t count = 0;
    for (std::size_t s = 0; s < kernel_record_count; ++s) {
        const kernel_record& t = *kernel_records[s];
        bool seen = false;
        for (std::size_t i = 0; i < count; ++i) {
            const kernel_record& u = *out[i];
            seen = seen || ((!uses.aes || same_kernel(u, t, kernel_op::aes)) &&
                            (!uses.ghash || same_kernel(u, t, kernel_op::ghash)) &&
                            (!uses.base64 || same_kernel(u, t, kernel_op::base64)));
        }
        if (!seen) {
            out[count++] = &t;
        }
    }
    return count;
}

}  // namespace corvel
