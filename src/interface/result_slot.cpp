#include "interface/result_slot.h"

#include <cstdlib>

#include <cstring>

#include "common/secure_clear.h"
#include "interface/allocation.h"
#include "interface/envelope.h"

namespace corvel {

char* g_result = nullptr;
std::size_t g_result_size = 0;

void store_result(char* buffer, std::size_t size) {
    g_result = buffer;
    g_result_size = buffer != nullptr ? size : 0;
}

char* take_result(std::size_t size) {
    char* result = static_cast<char*>(allocate(size));
    store_result(result, size);
    if (result == nullptr) {
        log_failure("out malloc fail!");
        return nullptr;
    }
    std::memset(result, 0, size);
    return result;
}

void free_result() {
    if (g_result == nullptr) {
        return;
    }
    // A result may be plaintext: it must not linger in freed memory.
    secure_clear(g_result, g_result_size);
    std::free(g_result);
    g_result = nullptr;
    g_result_size = 0;
}

}  // namespace corvel
