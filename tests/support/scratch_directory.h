// A test that runs in an empty directory of its own, named after the test,
// so that whatever it (or the library) writes there shows.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

namespace corvel::test {

class scratch_directory_test : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = std::filesystem::current_path();
        dir_ = home_ / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        std::filesystem::current_path(dir_);
    }
    void TearDown() override { std::filesystem::current_path(home_); }

    std::filesystem::path home_;
    std::filesystem::path dir_;
};

}  // namespace corvel::test
