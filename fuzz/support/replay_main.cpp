// A main for a fuzz target outside libFuzzer: replay_main DIRECTORY feeds
// every regular file of the directory, in name order, to
// LLVMFuzzerTestOneInput, each in a heap buffer of exactly its size. It
// exits with 0 when every file was read and run and returned 0, and with 1
// when one could not be read or returned another value, when the directory
// cannot be listed or holds no file, or on a usage error; an oracle's
// failure aborts (support/fuzz_check.h).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// read_file reads a whole file into bytes; false when it cannot.
bool read_file(const std::filesystem::path& path, std::vector<char>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 1;
    }
    const std::filesystem::path directory = argv[1];
    std::error_code error;
    std::vector<std::filesystem::path> files;
    for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_regular_file()) {
            files.push_back(it->path());
        }
    }
    if (error) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.message().c_str());
        return 1;
    }
    if (files.empty()) {
        std::fprintf(stderr, "%s: no input to replay\n", argv[1]);
        return 1;
    }
    std::sort(files.begin(), files.end());
    for (const std::filesystem::path& file : files) {
        std::vector<char> bytes;
        if (!read_file(file, bytes)) {
            std::fprintf(stderr, "%s: cannot be read\n", file.c_str());
            return 1;
        }
        // A buffer of exactly the input's size, never null, so that a read
        // past its end meets the heap's guard where a checker watches.
        const std::unique_ptr<std::uint8_t[]> input(new std::uint8_t[bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), input.get());
        const int result = LLVMFuzzerTestOneInput(input.get(), bytes.size());
        if (result != 0) {
            std::fprintf(stderr, "%s: the target returned %d\n", file.c_str(), result);
            return 1;
        }
    }
    std::printf("%zu inputs of %s replayed\n", files.size(), argv[1]);
    return 0;
}
