#include "cipher/aes_byte_planes.h"

#include <atomic>

namespace corvel {

namespace {

// split_table writes byte k of each entry of one table to plane k. The
// planes do not overlap the table; saying so lets the loop run on whole
// vectors.
void split_table(const std::uint32_t* __restrict entries,
                 std::uint8_t (*__restrict planes)[table_entries]) {
    for (int x = 0; x < table_entries; ++x) {
        const std::uint32_t e = entries[x];
        for (int k = 0; k < 4; ++k) {
            planes[k][x] = static_cast<std::uint8_t>(e >> (8 * k));
        }
    }
}

}  // namespace

void aes_make_byte_planes(const table_store& t, aes_byte_planes& planes) {
    for (int n = 0; n < table_count; ++n) {
        split_table(t[n], planes.p[n]);
    }
}

namespace {

// A slot holds the planes of one store: claimed by the first caller for that
// store, which makes them and then marks them ready. Slots are claimed in
// order and never given back, so a store is found in the first slot that
// names it.
struct plane_slot {
    std::atomic<const table_store*> store{nullptr};
    std::atomic<bool> ready{false};
    aes_byte_planes planes{};
};

// The library's stores: round_tables, ctr_tables in a siv build, and room
// for more.
constexpr int plane_slot_count = 4;
constinit plane_slot plane_slots[plane_slot_count];

}  // namespace

const aes_byte_planes* aes_byte_planes_of(const table_store& t) {
    for (plane_slot& s : plane_slots) {
        const table_store* held = s.store.load(std::memory_order_acquire);
        if (held == nullptr) {
            if (s.store.compare_exchange_strong(held, &t, std::memory_order_acq_rel)) {
                aes_make_byte_planes(t, s.planes);
                s.ready.store(true, std::memory_order_release);
                return &s.planes;
            }
        }
        if (held == &t) {
            return s.ready.load(std::memory_order_acquire) ? &s.planes : nullptr;
        }
    }
    return nullptr;
}

}  // namespace corvel
