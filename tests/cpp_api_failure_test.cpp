// The C++ API over a library whose every call logs a failure and returns
// null, with the host's own lock (CORVEL_HPP_EXTERNAL_LOCK): each call takes
// the lock once and releases it, though it throws.
#define CORVEL_HPP_EXTERNAL_LOCK
#include "corvel.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/scratch_directory.h"

namespace {

int locks = 0;
int unlocks = 0;
bool held = false;

}  // namespace

extern "C" void corvel_lock(void) {
    EXPECT_FALSE(held);
    held = true;
    ++locks;
}

extern "C" void corvel_unlock(void) {
    EXPECT_TRUE(held);
    held = false;
    ++unlocks;
}

namespace {

class cpp_api_failure_test : public corvel::test::scratch_directory_test {};

TEST_F(cpp_api_failure_test, FailuresThrowTheLoggedMessageAndReleaseTheLock) {
    try {
        corvel::seal("text");
        ADD_FAILURE() << "no error";
    } catch (const corvel::error& e) {
        EXPECT_STREQ(e.what(), "corvel: sealing failed: out malloc fail! (logged in AgentLog.log)");
    }
    try {
        corvel::open("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", 8);
        ADD_FAILURE() << "no error";
    } catch (const corvel::error& e) {
        EXPECT_STREQ(e.what(),
                     "corvel: opening failed: output malloc fail! (logged in AgentLog.log)");
    }
    EXPECT_EQ(locks, 2);
    EXPECT_EQ(unlocks, 2);
    // A refused argument never reaches the library, nor the lock.
    EXPECT_THROW(corvel::seal(std::string("a\0b", 3)), std::invalid_argument);
    EXPECT_EQ(locks, 2);
}

}  // namespace
