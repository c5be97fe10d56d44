/*
 * Finds the library to load, reports why it cannot be used, and identifies the one that is in use.
 * default_library_path gives a path or bare name to load from, load checks the result of that
 * loading, and identify_library works back from an address inside a loaded module to its file,
 * version and sealing modes. The identity comes from the version record on Windows, and from the
 * file name and ELF notes elsewhere. Identification is best effort: what cannot be found stays as
 * library_identity initialises it.
 */
#include "library.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "cipher/mode_note.h"
#include "corvel_version.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>
#endif

namespace corvel::cli {

namespace {

// Two steps are needed because # does not expand its argument. The outer macro expands
// CORVEL_VERSION_MAJOR first, so a major version of 1 gives "1" and not the macro's name.
#define CORVEL_TEXT(x) #x
#define CORVEL_NUMBER_TEXT(x) CORVEL_TEXT(x)
#if defined(_WIN32)
const char* const library_name = "corvel.dll";
#else
// The SONAME: the name under which the system finds the library.
const char* const library_name = "libcorvel.so." CORVEL_NUMBER_TEXT(CORVEL_VERSION_MAJOR);
#endif

}  // namespace

// Returns the full path of a library beside the executable if one exists there, else the bare
// name, which leaves the search to the system loader. Failing to learn the executable's own path
// also ends in the bare name.
std::string default_library_path() {
#if defined(_WIN32)
    const char* name = library_name;
    std::string path(32768, '\0');
    const DWORD size = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A path that does not fit is cut and reported with the full buffer size, so that size counts
    // as failure.
    if (size == 0 || size >= path.size()) {
        return name;
    }
    path.resize(size);
    const auto slash = path.find_last_of("\\/");
#else
    const char* name = library_name;
    std::string path(4096, '\0');
    const ssize_t size = readlink("/proc/self/exe", path.data(), path.size());
    // readlink cuts a long target without an error and writes no terminator. A result that fills
    // the buffer may be incomplete and is refused; otherwise the returned size sets the string's
    // length.
    if (size <= 0 || static_cast<std::size_t>(size) >= path.size()) {
        return name;
    }
    path.resize(static_cast<std::size_t>(size));
    const auto slash = path.find_last_of('/');
#endif
    if (slash == std::string::npos) {
        return name;
    }
    // Installed, the library is in a lib directory rather than beside the
    // host: then the system's own search (LD_LIBRARY_PATH, the loader cache)
    // finds it by name.
    const std::string beside = path.substr(0, slash + 1) + name;
    // With an error_code, exists does not throw; a failed check counts as no file there.
    std::error_code error;
    return std::filesystem::exists(beside, error) ? beside : std::string(name);
}

// load reports a library that cannot be loaded or lacks an export.
bool load(const library_functions& lib, const std::string& path, const char* hint) {
    // Loading is checked before binding, so a library that did not load is reported with the
    // loader's own error and not as one lacking exports.
    if (!lib.loaded()) {
        std::cerr << "corvel: cannot load the library " << path << ": " << lib.error() << hint
                  << "\n";
        return false;
    }
    if (!lib.bound()) {
        std::cerr << "corvel: " << path << " lacks zr_encrypt, zr_decrypt or FreeDLL\n";
        return false;
    }
    return true;
}

#if defined(_WIN32)

// The file of the module that holds address, and the file version of its
// version record.
library_identity identify_library(const void* address) {
    library_identity id;
    HMODULE module = nullptr;
    // With the from-address flag the second argument is an address inside the module, not a name.
    // The reference count stays unchanged, so the handle must not be freed here.
    if (!GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCSTR>(address), &module)) {
        return id;
    }
    std::string path(32768, '\0');
    const DWORD size = GetModuleFileNameA(module, path.data(), static_cast<DWORD>(path.size()));
    if (size == 0 || size >= path.size()) {
        return id;
    }
    path.resize(size);
    id.path = path;
    DWORD ignored = 0;
    const DWORD info_size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (info_size == 0) {
        return id;
    }
    std::vector<char> info(info_size);
    // VerQueryValueA hands out pointers into info, which therefore has to outlive fixed and mode.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixed_size = 0;
    if (!GetFileVersionInfoA(path.c_str(), 0, info_size, info.data()) ||
        !VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &fixed_size) ||
        fixed == nullptr || fixed_size < sizeof *fixed) {
        return id;
    }
    // Each 32-bit half packs two numbers, the high word first: 0x00010002 reads as "1.2".
    id.version = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                 std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                 std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
                 std::to_string(LOWORD(fixed->dwFileVersionLS));
    char* mode = nullptr;
    UINT mode_size = 0;
    if (VerQueryValueA(info.data(), "\\StringFileInfo\\040904b0\\SealingMode",
                       reinterpret_cast<void**>(&mode), &mode_size) &&
        mode != nullptr && mode_size > 0) {
        // The length is bounded by mode_size and ends at the first zero, which keeps a terminator
        // out of the string. A record without this entry leaves the mode as it was.
        id.mode.assign(mode, strnlen(mode, mode_size));
    }
    if (VerQueryValueA(info.data(), "\\StringFileInfo\\040904b0\\PreviousSealingMode",
                       reinterpret_cast<void**>(&mode), &mode_size) &&
        mode != nullptr && mode_size > 0) {
        id.previous_mode.assign(mode, strnlen(mode, mode_size));
    }
    return id;
}

#else

namespace {

struct note_search {
    std::uintptr_t address;
    std::string mode;
    std::string previous_mode;
};

// Rounds size up to a multiple of align, which must not be zero: 7 becomes 8 for an align of 4,
// and 8 stays 8.
std::size_t padded(std::size_t size, std::size_t align) {
    return (size + align - 1) / align * align;
}

// find_mode_note: for the loaded object that holds search->address, the texts
// of its corvel mode notes (cipher/mode_note.h), read from its note segments.
int find_mode_note(dl_phdr_info* info, std::size_t, void* data) {
    // Called by dl_iterate_phdr once per loaded object: returning 0 moves on to the next one, any
    // other value ends the iteration.
    auto* search = static_cast<note_search*>(data);
    bool holds = false;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        const std::uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        // Comparing with start first keeps the unsigned subtraction from wrapping for an address
        // below the segment.
        holds = holds || (ph.p_type == PT_LOAD && search->address >= start &&
                          search->address - start < ph.p_memsz);
    }
    if (!holds) {
        return 0;
    }
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_NOTE) {
            continue;
        }
        const std::size_t align = ph.p_align == 8 ? 8 : 4;
        const auto* p = reinterpret_cast<const unsigned char*>(info->dlpi_addr + ph.p_vaddr);
        const unsigned char* const end = p + ph.p_memsz;
        // A note starts with three 32-bit words: name size, text size and type. Fewer than 12
        // bytes left cannot hold another one.
        while (end - p >= 12) {
            std::uint32_t header[3];
            std::memcpy(header, p, sizeof header);
            const unsigned char* name = p + 12;
            const unsigned char* text = name + padded(header[0], align);
            // A note whose name or text would pass the end of the segment ends the walk through
            // that segment.
            if (text > end || end - text < static_cast<std::ptrdiff_t>(header[1])) {
                break;
            }
            // The size 7 counts the zero after "corvel", and memcmp compares that zero too, so a
            // longer name with the same beginning does not match.
            if (header[0] == 7 && std::memcmp(name, "corvel", 7) == 0 &&
                (header[2] == corvel::mode_note_type ||
                 header[2] == corvel::previous_mode_note_type)) {
                (header[2] == corvel::mode_note_type ? search->mode : search->previous_mode)
                    .assign(reinterpret_cast<const char*>(text),
                            strnlen(reinterpret_cast<const char*>(text), header[1]));
            }
            // Padding after the last note can carry p past end; the signed difference is then
            // negative and the loop stops.
            p = text + padded(header[1], align);
        }
    }
    // The object holding the address has been searched, so the iteration ends here even if it had
    // no mode note.
    return 1;
}

}  // namespace

// The real path of the file that holds address (links resolved), and the
// version its name carries after ".so." (libcorvel.so.1.0.0.1).
library_identity identify_library(const void* address) {
    library_identity id;
    Dl_info info{};
    // dladdr returns 0 on failure, unlike most calls of this kind.
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        return id;
    }
    // Given a null buffer, realpath allocates the result, which is freed below once copied. If it
    // fails, the name the loader knows is kept, and freeing null does nothing.
    char* real = realpath(info.dli_fname, nullptr);
    id.path = real != nullptr ? real : info.dli_fname;
    std::free(real);
    // Without a slash, npos + 1 wraps to 0 and the whole path is the file name.
    const std::string file = id.path.substr(id.path.find_last_of('/') + 1);
    const auto so = file.rfind(".so.");
    if (so != std::string::npos) {
        const std::string version = file.substr(so + 4);
        // A suffix with anything but digits and dots, such as "1.bak", is not taken as a version.
        if (!version.empty() && version.find_first_not_of("0123456789.") == std::string::npos) {
            id.version = version;
        }
    }
    note_search search{reinterpret_cast<std::uintptr_t>(address), {}, {}};
    dl_iterate_phdr(find_mode_note, &search);
    id.mode = search.mode;
    id.previous_mode = search.previous_mode;
    return id;
}

#endif

}  // namespace corvel::cli
