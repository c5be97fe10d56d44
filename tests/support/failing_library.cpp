// A stand-in for the library whose every call fails the way the real one
// does when memory runs out: it logs one line and returns null. The corvel
// host is tested against it for what it tells the user about such failures.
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

}  // extern "C"
