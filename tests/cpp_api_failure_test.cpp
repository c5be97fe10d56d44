// The C++ API over a stand-in library whose buffer interface fails every
// call (support/failing_library.cpp): each failure throws corvel::error with
// the library's status and its sentence, and a text that does not open is
// still an answer.
#include "corvel.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/scratch_directory.h"

namespace {

class cpp_api_failure_test : public corvel::test::scratch_directory_test {};

TEST_F(cpp_api_failure_test, FailuresThrowTheStatusAndItsSentence) {
    try {
        corvel::seal("text");
        ADD_FAILURE() << "no error";
    } catch (const corvel::error& e) {
        EXPECT_EQ(e.status(), ZR_TOO_LONG);
        EXPECT_STREQ(e.what(), "corvel: sealing failed: stand-in status 3");
    }
    try {
        corvel::open("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
        ADD_FAILURE() << "no error";
    } catch (const corvel::error& e) {
        EXPECT_EQ(e.status(), ZR_BUFFER_TOO_SMALL);
        EXPECT_STREQ(e.what(), "corvel: opening failed: stand-in status 2");
    }
    // The stand-in opens no text that starts with "!".
    EXPECT_EQ(corvel::open("!AAA"), std::nullopt);
}

}  // namespace
