// The codec against an encoder and a lenient decoder written apart from it:
// the input is encoded as bytes and decoded as text, through the string
// functions and through the buffer functions, and its encoding must decode
// back to it; all of that on every kernel this processor can run.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "encoding/base64.h"
#include "platform/kernel_table.h"
#include "support/fuzz_check.h"
#include "support/kernel_choice.h"
#include "tests/support/reference_base64.h"

using namespace corvel;
using namespace corvel::fuzz;
using corvel::test::reference_decode;
using corvel::test::reference_encode;

namespace {

void check_codec(const std::uint8_t* data, std::size_t size) {
    const std::string expected_text = reference_encode(data, size);
    const std::string encoded = base64_encode(data, static_cast<std::uint32_t>(size));
    FUZZ_CHECK(encoded == expected_text);
    // Buffers of exactly the promised size, on the heap, so that the
    // sanitizer sees a byte written past them.
    FUZZ_CHECK(base64_encoded_size(size) == expected_text.size());
    std::vector<char> encoded_to(base64_encoded_size(size));
    base64_encode_to(data, size, encoded_to.data());
    FUZZ_CHECK(std::string(encoded_to.begin(), encoded_to.end()) == expected_text);

    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string expected_bytes = reference_decode(text.data(), text.size());
    FUZZ_CHECK(base64_decode(text) == expected_bytes);
    std::vector<std::uint8_t> decoded_to(size / 4 * 3 + 2);
    const std::size_t written = base64_decode_to(text.data(), text.size(), decoded_to.data());
    FUZZ_CHECK(written == expected_bytes.size());
    FUZZ_CHECK(std::string(decoded_to.begin(), decoded_to.begin() + written) == expected_bytes);

    FUZZ_CHECK(base64_decode(encoded) == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const char* kernel : kernels_of(kernel_op::base64)) {
        if (kernel_available(kernel_op::base64, kernel)) {
            FUZZ_CHECK(pin_kernel(kernel_op::base64, kernel));
            FUZZ_CHECK(std::string(kernel_name(active_kernels(), kernel_op::base64)) == kernel);
            check_codec(data, size);
        }
    }
    return 0;
}
