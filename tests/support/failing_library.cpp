// A stand-in for the library whose every call fails. Its three result-slot
// exports fail the way the real ones do when memory runs out: they log one
// line and return null. Its buffer interface answers with statuses that the
// real library gives only for arguments of other sizes, and names each
// status by its number. The corvel host and the C++ API are tested against
// it for what they tell the user about such failures. Built with
// CORVEL_STAND_IN_RESULT_SLOT_ONLY it has the three exports alone, as a
// library built before the buffer interface.
#include <cstdio>

#include "corvel.h"
#include "log/write_log.h"

extern "C" {

CORVEL_API char* zr_encrypt(const char*) {
    corvel::write_log("out malloc fail!");
    return nullptr;
}

CORVEL_API char* zr_decrypt(const char*, int32_t) {
    corvel::write_log("output malloc fail!");
    return nullptr;
}

CORVEL_API void FreeDLL(void) {}

#if !defined(CORVEL_STAND_IN_RESULT_SLOT_ONLY)

CORVEL_API size_t zr_sealed_size(size_t) {
    return 64;
}

CORVEL_API size_t zr_opened_size(const char*, size_t) {
    return 8;
}

CORVEL_API int zr_seal_to(const void*, size_t, char*, size_t, size_t* written) {
    *written = 0;
    return ZR_TOO_LONG;
}

// A text that starts with "!" does not open; any other needs more room.
CORVEL_API int zr_open_to(const char* sealed, size_t sealed_length, void*, size_t,
                          size_t* written) {
    *written = 0;
    if (sealed_length != 0 && sealed[0] == '!') {
        return ZR_NOT_OPENED;
    }
    *written = 1000;
    return ZR_BUFFER_TOO_SMALL;
}

CORVEL_API const char* zr_status_text(int status) {
    static const char* const texts[] = {"stand-in status 0", "stand-in status 1",
                                        "stand-in status 2", "stand-in status 3",
                                        "stand-in status 4"};
    return status >= 0 && status < 5 ? texts[status] : "stand-in status unknown";
}

#endif

}  // extern "C"
