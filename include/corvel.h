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
 * The buffer interface (zr_seal_to, zr_open_to and their helpers, below)
 * seals and opens any bytes, zero bytes included, into the caller's buffer.
 * It is reentrant: any number of threads may call it at once, also beside
 * zr_encrypt and zr_decrypt callers. It takes no lock, keeps no state,
 * allocates nothing, writes no log line and never needs FreeDLL(); each call
 * answers with one of the ZR_ status codes. The sealed texts are the same:
 * a text without a zero byte seals to what zr_encrypt returns, and either
 * function opens what the other sealed.
 *
 * Version: corvel_version.h, installed beside this header, defines
 * CORVEL_VERSION_MAJOR, _MINOR, _PATCH, _TWEAK and CORVEL_VERSION_STRING
 * ("1.0.0.1"). The major version changes only when a text sealed by one
 * version no longer opens with another, or when the three functions change.
 */
#ifndef CORVEL_H
#define CORVEL_H

#include <stddef.h>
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

/* Status codes of the buffer interface. */
#define ZR_OK 0
#define ZR_NOT_OPENED 1       /* does not open: changed, cut, not Base64, another key or build */
#define ZR_BUFFER_TOO_SMALL 2 /* capacity is short; *written holds the bytes needed */
#define ZR_TOO_LONG 3         /* more than the longest text the library seals */
#define ZR_BAD_ARGUMENT 4     /* a null pointer where one is needed */

/* zr_sealed_size is the number of bytes zr_seal_to writes for a text of
 * |length| bytes, the NUL included; 0 for a length above 2^29 - 1, which
 * does not seal. */
CORVEL_API size_t zr_sealed_size(size_t length);

/* zr_opened_size is the number of plaintext bytes that |sealed| (its
 * |sealed_length| characters, no NUL needed) holds if it opens: the bytes
 * its Base64 decodes to, read up to the first "=" or character outside the
 * alphabet, less the 16-byte tag; 0 when there are fewer. */
CORVEL_API size_t zr_opened_size(const char* sealed, size_t sealed_length);

/* zr_seal_to seals the |length| bytes at |data| (any byte values; length 0
 * seals the empty message, and |data| may then be NULL) into |out|, which
 * must not overlap them: the sealed text and a NUL, zr_sealed_size(length)
 * bytes in all, with *written set to the text's length without the NUL.
 * Returns ZR_OK; ZR_BUFFER_TOO_SMALL when |capacity| is short, with
 * *written set to zr_sealed_size(length); ZR_TOO_LONG for a length above
 * 2^29 - 1; ZR_BAD_ARGUMENT for a NULL |written|, or a NULL |data| or
 * |out| with a length or capacity above 0. On any status but ZR_OK nothing
 * is written to |out|, and *written is 0 unless stated. */
CORVEL_API int zr_seal_to(const void* data, size_t length, char* out, size_t capacity,
                          size_t* written);

/* zr_open_to opens the |sealed_length| characters at |sealed| (no NUL
 * needed; decoding stops at the first "=" or character outside the Base64
 * alphabet) into |out|, which must not overlap them: zr_opened_size bytes of
 * plaintext, no NUL, with *written set to their number. A rotation build
 * opens texts of the previous key as well. Returns ZR_OK; ZR_NOT_OPENED for
 * a text that does not open; ZR_BUFFER_TOO_SMALL when |capacity| is short,
 * with *written set to the plaintext's length and nothing written;
 * ZR_TOO_LONG for a plaintext above 2^29 - 1 bytes; ZR_BAD_ARGUMENT for a
 * NULL |written|, or a NULL |sealed| or |out| with a length or capacity
 * above 0. On any status but ZR_OK every byte written to |out| is zero
 * again when it returns, and *written is 0 unless stated. A capacity of
 * sealed_length / 4 * 3 + 2 bytes always suffices, and spares the call
 * measuring the text before it decodes it. */
CORVEL_API int zr_open_to(const char* sealed, size_t sealed_length, void* out, size_t capacity,
                          size_t* written);

/* zr_status_text is a fixed English sentence for |status|, also for a code
 * it does not know; never NULL. */
CORVEL_API const char* zr_status_text(int status);

#ifdef __cplusplus
}
#endif

#endif /* CORVEL_H */
