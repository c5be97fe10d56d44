// The built library as a host sees it: loaded at run time, its exports found
// by name, FreeDLL with nothing held, and on Windows its version record.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "library_binding.h"
#include "log/write_log.h"
#include "support/host_path.h"
#include "support/scratch_directory.h"
#include "support/vectors.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;

std::string library_file() {
    return test::host_path(test::library_path());
}

// Each test starts in an empty directory of its own, so that a log line
// written by the library would show.
class HostTest : public test::scratch_directory_test {
protected:
    bool logged() const { return fs::exists(dir_ / log_file_name); }
};

TEST_F(HostTest, LoadsAndFindsTheExportsByName) {
    const library_binding lib(library_file());
    ASSERT_TRUE(lib.loaded()) << library_file() << ": " << lib.error();
    EXPECT_NE(lib.zr_encrypt, nullptr);
    EXPECT_NE(lib.zr_decrypt, nullptr);
    EXPECT_NE(lib.free_dll, nullptr);
    EXPECT_FALSE(logged()) << "loading wrote to the log";
}

TEST_F(HostTest, FreeDLLWithNothingHeldDoesNothing) {
    // Twice per load, and again after an unload and a fresh load, whose slot
    // starts out empty.
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(load);
        const library_binding lib(library_file());
        ASSERT_TRUE(lib.bound()) << lib.error();
        lib.free_dll();
        lib.free_dll();
    }
    EXPECT_FALSE(logged()) << "FreeDLL wrote to the log";
}

TEST_F(HostTest, SecondFreeDLLAfterAResultDoesNothing) {
    const library_binding lib(library_file());
    ASSERT_TRUE(lib.bound()) << lib.error();
    ASSERT_NE(lib.zr_encrypt("a text to seal"), nullptr);
    lib.free_dll();
    lib.free_dll();  // the slot is empty again: a second release would free twice
    ASSERT_NE(lib.zr_encrypt("another text"), nullptr);
    lib.free_dll();
    EXPECT_FALSE(logged());
}

#if defined(_WIN32)

std::string version_string(const std::vector<char>& info, const std::string& block,
                           const char* name) {
    void* value = nullptr;
    UINT size = 0;
    const std::string path = "\\StringFileInfo\\" + block + "\\" + name;
    if (!VerQueryValueA(info.data(), path.c_str(), &value, &size) || value == nullptr) {
        ADD_FAILURE() << "no " << name << " in the version record";
        return {};
    }
    return static_cast<const char*>(value);
}

TEST_F(HostTest, VersionRecordReadsBack) {
    const std::string file = library_file();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(file.c_str(), &ignored);
    ASSERT_GT(size, 0u) << file << ": error " << GetLastError();
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(file.c_str(), 0, size, info.data()));

    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", &value, &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

    // The strings live in the block of the record's first translation.
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", &value, &length));
    ASSERT_GE(length, 4u);
    const auto* translation = static_cast<const WORD*>(value);
    char block[9] = {};
    std::snprintf(block, sizeof block, "%04x%04x", translation[0], translation[1]);

    EXPECT_EQ(version_string(info, block, "FileVersion"), "1.0.0.1");
    EXPECT_EQ(version_string(info, block, "ProductVersion"), "1.0.0.1");
    EXPECT_EQ(version_string(info, block, "InternalName"), "corvel.dll");
    EXPECT_EQ(version_string(info, block, "OriginalFilename"), "corvel.dll");
}

#endif

}  // namespace
}  // namespace corvel
