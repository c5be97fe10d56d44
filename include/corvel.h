/*
 * corvel: seal a short text into a printable text, and open it again.
 *
 * Sealing is AES-128-GCM under the key this library was built with, with an
 * IV and additional data fixed at build time, so the same text always seals
 * to the same text. A sealed text is standard Base64 of the 16-byte tag
 * followed by the ciphertext; it carries no length, so the host passes the
 * plaintext length when it opens one.
 *
 * Calling protocol
 *  - Every result is a NUL-terminated text in a buffer that the library owns.
 *    Read it, copy it if you need it later, then call FreeDLL() -- after every
 *    zr_encrypt or zr_decrypt call, whatever it returned, and before the next
 *    one. Never free a result yourself and never read one after FreeDLL().
 *  - NULL means the call failed; one time-stamped line in "AgentLog.log" in
 *    the current directory names the step. zr_encrypt of an empty text (or of
 *    NULL) returns NULL without a log line. Some failures return NULL after
 *    the library has taken its result buffer: FreeDLL() releases it.
 *  - The sealed text carries no length: the host passes the plaintext length
 *    to zr_decrypt, the number of bytes before the NUL of the text it sealed
 *    (also the size of the Base64-decoded sealed text less 16).
 *  - An empty text from zr_decrypt means the sealed text did not open: wrong
 *    tag, wrong or too large a length, a sealed text too short for the
 *    length, or a text sealed by a build with another key, IV or additional
 *    data. Nothing is logged. Opening with length 0 also gives an empty text.
 *    For a length below 2^29 that empty text fills length + 1 zero bytes, so
 *    a host that reads length bytes of every result stays inside it.
 *    A NULL sealed text is an empty one, which fails ("decrypt input empty!").
 *  - Texts of up to 2^29 - 1 bytes seal; a longer one gives NULL ("input
 *    too long!"). No call throws: memory exhausted gives NULL as well.
 *  - One caller at a time: the library holds its last result in one
 *    process-wide slot, so the host serialises all use, from each call up to
 *    the FreeDLL() that ends the use of its result.
 *
 * Version: corvel_version.h, installed beside this header, defines
 * CORVEL_VERSION_MAJOR, _MINOR, _PATCH, _TWEAK and CORVEL_VERSION_STRING
 * ("1.0.0.1"). The major version changes only when a text sealed by one
 * version no longer opens with another, or when the three functions change.
 */
#ifndef CORVEL_H
#define CORVEL_H

#include <stdint.h>

#include "corvel_version.h"

#if defined(_WIN32)
#if defined(CORVEL_BUILDING_LIBRARY)
#define CORVEL_API __declspec(dllexport)
#else
#define CORVEL_API __declspec(dllimport)
#endif
#else
#define CORVEL_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* zr_encrypt seals the bytes of |text| before its NUL. Returns the sealed
 * text, or NULL. */
CORVEL_API char* zr_encrypt(const char* text);

/* zr_decrypt opens |sealed_text| (read up to its NUL), whose plaintext is
 * |length| bytes long. Returns the plaintext followed by a NUL, an empty text
 * when the sealed text does not open, or NULL. A plaintext that holds a zero
 * byte is returned whole but reads as the text before that byte. */
CORVEL_API char* zr_decrypt(const char* sealed_text, int32_t length);

/* FreeDLL releases the last result. Calling it with no result held does
 * nothing. */
CORVEL_API void FreeDLL(void);

#ifdef __cplusplus
}
#endif

#endif /* CORVEL_H */
