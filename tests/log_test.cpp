// The diagnostic log writer: the line to the byte, where it goes, what it
// keeps, what it refuses to write to (a link, a FIFO), and several writers at
// once.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "log/write_log.h"
#include "support/host_path.h"
#include "support/scratch_directory.h"

#if defined(_WIN32)
#include <share.h>
#include <windows.h>

#include <cstdio>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
extern char** environ;
#endif

namespace corvel {

// While armed, every allocation through operator new fails, as it would with
// the memory exhausted.
bool new_fails = false;

}  // namespace corvel

void* operator new(std::size_t size) {
    if (corvel::new_fails) {
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
// Out of line, so that the compiler does not pair the free with a new.
__attribute__((noinline)) void operator delete(void* p) noexcept {
    std::free(p);
}
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace corvel {
namespace {

namespace fs = std::filesystem;

// The file is written in text mode: on Windows a newline is stored as CR LF.
#if defined(_WIN32)
const std::string line_end = "\r\n";
#else
const std::string line_end = "\n";
#endif

const std::regex stamp_pattern(R"(\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\])");
constexpr std::size_t stamp_size = 21;

std::string stamp_now() {
    const std::time_t now = std::time(nullptr);
    char buffer[64] = {};
    std::strftime(buffer, sizeof buffer, "[%Y-%m-%d %X]", std::localtime(&now));
    return buffer;
}

bool file_exists(const char* path) {
    return fs::exists(fs::path(path));
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << path;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    ASSERT_TRUE(out.good());
}

// split_lines cuts a log into its lines; a log that does not end with a line
// end fails the test.
std::vector<std::string> split_lines(const std::string& log) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < log.size()) {
        const std::size_t end = log.find(line_end, start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "log ends without a line end: " << log.substr(start);
            break;
        }
        lines.push_back(log.substr(start, end - start));
        start = end + line_end.size();
    }
    return lines;
}

// Checks one line's stamp and separator and returns its message.
std::string message_of(const std::string& line) {
    EXPECT_GE(line.size(), stamp_size + 3) << line;
    if (line.size() < stamp_size + 3) {
        return {};
    }
    EXPECT_TRUE(std::regex_match(line.substr(0, stamp_size), stamp_pattern)) << line;
    EXPECT_EQ(line.substr(stamp_size, 3), " - ") << line;
    return line.substr(stamp_size + 3);
}

// Each test runs in an empty directory of its own. On Linux the local time
// zone is set far from UTC, so a stamp in UTC would show.
class LogTest : public test::scratch_directory_test {
protected:
    void SetUp() override {
        scratch_directory_test::SetUp();
#if !defined(_WIN32)
        const char* tz = std::getenv("TZ");
        saved_tz_ = tz != nullptr ? tz : "";
        had_tz_ = tz != nullptr;
        setenv("TZ", "<+0530>-05:30", 1);
        tzset();
#endif
    }
    void TearDown() override {
        scratch_directory_test::TearDown();
#if !defined(_WIN32)
        if (had_tz_) {
            setenv("TZ", saved_tz_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
#endif
    }

#if !defined(_WIN32)
    std::string saved_tz_;
    bool had_tz_ = false;
#endif
};

TEST_F(LogTest, FirstCallCreatesTheFileAndTheNextAppendsInOrder) {
    ASSERT_FALSE(file_exists(log_file_name));
    const std::string before = stamp_now();
    write_log("out malloc fail!");
    ASSERT_TRUE(file_exists(log_file_name));
    const std::string first = read_bytes(log_file_name);
    write_log("memcpy_s fail!");
    const std::string after = stamp_now();

    const std::string log = read_bytes(log_file_name);
    ASSERT_EQ(log.substr(0, first.size()), first);
    const auto lines = split_lines(log);
    ASSERT_EQ(lines.size(), 2u) << log;
    EXPECT_EQ(message_of(lines[0]), "out malloc fail!");
    EXPECT_EQ(message_of(lines[1]), "memcpy_s fail!");

    // Local time of the call, and the second line is not older than the first.
    const std::string s1 = lines[0].substr(0, stamp_size);
    const std::string s2 = lines[1].substr(0, stamp_size);
    EXPECT_LE(before, s1);
    EXPECT_LE(s1, s2);
    EXPECT_LE(s2, after);
    if (before == after) {
        // Both calls fell within one second: the same stamp twice.
        EXPECT_EQ(s1, before);
        EXPECT_EQ(s2, before);
    }
    EXPECT_EQ(log, s1 + " - out malloc fail!" + line_end + s2 + " - memcpy_s fail!" + line_end);
}

TEST_F(LogTest, MessageBytesAreWrittenAsTheyAre) {
    struct message_case {
        const char* name;
        std::string message;
        std::string written;
    };
    const std::string long_text(5000, 'L');  // larger than any line built on the stack
    const std::vector<message_case> cases = {
        {"empty", "", ""},
        {"spaces kept", "  padded  ", "  padded  "},
        {"format characters", "%s %n %X %%", "%s %n %X %%"},
        {"zero byte", std::string("in\0side", 7), std::string("in\0side", 7)},
        {"high bytes", "\xff\x80\x01", "\xff\x80\x01"},
        {"newline in text mode", "a\nb", "a" + line_end + "b"},
        {"long", long_text, long_text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(log_file_name);
        write_log(c.message);
        const std::string log = read_bytes(log_file_name);
        ASSERT_GE(log.size(), stamp_size);
        EXPECT_TRUE(std::regex_match(log.substr(0, stamp_size), stamp_pattern));
        EXPECT_EQ(log.substr(stamp_size), " - " + c.written + line_end);
    }
}

// The line about exhausted memory must still be written when no allocation
// can succeed: the call takes its message without a copy.
TEST_F(LogTest, WritesWhileEveryAllocationFails) {
    bool threw = false;
    new_fails = true;
    try {
        write_log("out malloc fail!");
    } catch (const std::bad_alloc&) {
        threw = true;
    }
    new_fails = false;
    EXPECT_FALSE(threw);
    const auto lines = split_lines(read_bytes(log_file_name));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(message_of(lines[0]), "out malloc fail!");
}

TEST_F(LogTest, EarlierContentIsKeptByteForByte) {
    const std::string earlier =
        std::string("earlier line\r\nbinary \0\xff\x1a", 24) + "no line end";
    write_bytes(log_file_name, earlier);
    write_log("in malloc fail!");
    const std::string log = read_bytes(log_file_name);
    ASSERT_GT(log.size(), earlier.size());
    EXPECT_EQ(log.substr(0, earlier.size()), earlier);
    const std::string line = log.substr(earlier.size());
    EXPECT_EQ(message_of(line), "in malloc fail!" + line_end);
}

TEST_F(LogTest, FileThatCannotBeOpenedIsSkipped) {
    // A directory in the file's place cannot be opened for writing.
    fs::create_directory(log_file_name);
    write_log("decrypt input empty!");
    EXPECT_TRUE(fs::is_directory(log_file_name));
    EXPECT_TRUE(fs::is_empty(log_file_name));

    // Nothing is left over: once the file can be opened, the next line lands.
    fs::remove(log_file_name);
    write_log("out malloc fail!");
    const auto lines = split_lines(read_bytes(log_file_name));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(message_of(lines[0]), "out malloc fail!");
}

TEST_F(LogTest, FollowsTheCurrentDirectory) {
    fs::create_directories("a");
    fs::create_directories("b");
    fs::current_path("a");
    write_log("output malloc fail!");
    fs::current_path("../b");
    write_log("memcpy_s fail!");
    fs::current_path(dir_);

    EXPECT_FALSE(file_exists(log_file_name));
    const auto in_a = split_lines(read_bytes(fs::path("a") / log_file_name));
    const auto in_b = split_lines(read_bytes(fs::path("b") / log_file_name));
    ASSERT_EQ(in_a.size(), 1u);
    ASSERT_EQ(in_b.size(), 1u);
    EXPECT_EQ(message_of(in_a[0]), "output malloc fail!");
    EXPECT_EQ(message_of(in_b[0]), "memcpy_s fail!");
}

// make_symlink makes link a symbolic link to target (a file name in the same
// directory, which need not exist); false where this system or account cannot.
bool make_symlink(const char* target, const char* link) {
#if defined(_WIN32)
    return CreateSymbolicLinkA(link, target, SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
#else
    return ::symlink(target, link) == 0;
#endif
}

bool is_symlink(const char* path) {
#if defined(_WIN32)
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
#else
    return fs::is_symlink(fs::symlink_status(path));
#endif
}

// A link in the log's place is not followed: the file it names is left as it
// was, and a link to a missing file creates nothing. The call returns as for
// a file that cannot be opened, and the next line lands once the link is gone.
TEST_F(LogTest, SymbolicLinkIsNotFollowed) {
    const std::string own_text = "the target's own text" + line_end;
    write_bytes("target.txt", own_text);
    // wine reports success but creates no link.
    if (!make_symlink("target.txt", log_file_name) || !is_symlink(log_file_name)) {
        GTEST_SKIP() << "cannot create a symbolic link here";
    }
    write_log("memcpy_s fail!");
    EXPECT_EQ(read_bytes("target.txt"), own_text);
    EXPECT_TRUE(is_symlink(log_file_name));

    fs::remove(log_file_name);
    ASSERT_TRUE(make_symlink("missing.txt", log_file_name));
    write_log("in malloc fail!");
    EXPECT_FALSE(fs::exists(fs::symlink_status("missing.txt")));
    EXPECT_TRUE(is_symlink(log_file_name));

    fs::remove(log_file_name);
    write_log("out malloc fail!");
    const auto lines = split_lines(read_bytes(log_file_name));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(message_of(lines[0]), "out malloc fail!");
    EXPECT_EQ(read_bytes("target.txt"), own_text);
}

#if defined(_WIN32)

// Opens the log the way another program might; returns the handle or fails.
HANDLE open_other(DWORD access, DWORD share) {
    const HANDLE h = CreateFileA(log_file_name, access, share, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    return h;
}

TEST_F(LogTest, FileIsClosedAfterEveryCall) {
    write_log("in malloc fail!");
    // An exclusive open succeeds only when no other handle is open.
    const HANDLE h = CreateFileA(log_file_name, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
    }
}

TEST_F(LogTest, SharesTheFileButYieldsToAnOpenerThatDeniesWriters) {
    // Held open meanwhile by a C runtime writer in deny-none mode and by a
    // reader that shares read and write: neither keeps the line out.
    std::FILE* writer = _fsopen(log_file_name, "a", _SH_DENYNO);
    ASSERT_NE(writer, nullptr);
    const HANDLE reader = open_other(GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    write_log("in malloc fail!");
    std::fclose(writer);
    CloseHandle(reader);
    const std::string shared = read_bytes(log_file_name);
    const auto lines = split_lines(shared);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(message_of(lines[0]), "in malloc fail!");

    // A writer that denies readers but shares writing does not keep it out.
    const HANDLE deny_read = open_other(GENERIC_WRITE, FILE_SHARE_WRITE);
    write_log("output malloc fail!");
    CloseHandle(deny_read);
    const std::string with_second = read_bytes(log_file_name);
    ASSERT_GT(with_second.size(), shared.size());
    EXPECT_EQ(message_of(with_second.substr(shared.size())), "output malloc fail!" + line_end);

    // A reader that denies writers: the line is dropped and the file unchanged.
    const HANDLE deny_write = open_other(GENERIC_READ, FILE_SHARE_READ);
    write_log("out malloc fail!");
    CloseHandle(deny_write);
    EXPECT_EQ(read_bytes(log_file_name), with_second);
}

#else

std::size_t open_descriptors() {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        static_cast<void>(entry);
        ++n;
    }
    return n;
}

// A FIFO in the log's place: without a reader an open for writing would wait
// for one forever; with a reader the line would go to whoever reads. Neither
// may happen: the call returns at once and the FIFO gets nothing.
TEST_F(LogTest, FifoNeverBlocksAndGetsNoLine) {
    ASSERT_EQ(::mkfifo(log_file_name, 0600), 0);
    auto call = std::async(std::launch::async, [] { write_log("out malloc fail!"); });
    if (call.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "write_log blocked on a FIFO without a reader";
        // A reader lets the blocked open go on, so that the test can end.
        const int unblock = ::open(log_file_name, O_RDONLY | O_NONBLOCK);
        call.wait();
        ::close(unblock);
    }

    const int reader = ::open(log_file_name, O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    write_log("in malloc fail!");
    char buffer[512];
    const ssize_t got = ::read(reader, buffer, sizeof buffer);
    ::close(reader);
    EXPECT_LE(got, 0) << "the FIFO got: " << std::string(buffer, got > 0 ? got : 0);
    EXPECT_TRUE(fs::is_fifo(log_file_name));
}

// A new file gets mode 0644 less the umask.
TEST_F(LogTest, NewFileIsWritableByItsOwnerOnly) {
    const mode_t cases[][2] = {{0, 0644}, {022, 0644}, {077, 0600}};
    for (const auto& c : cases) {
        fs::remove(log_file_name);
        const mode_t saved = ::umask(c[0]);
        write_log("in malloc fail!");
        ::umask(saved);
        struct stat status {};
        ASSERT_EQ(::stat(log_file_name, &status), 0);
        EXPECT_EQ(status.st_mode & 07777, c[1]) << "umask " << std::oct << c[0];
    }
}

TEST_F(LogTest, FileIsClosedAfterEveryCall) {
    const std::size_t before = open_descriptors();
    write_log("in malloc fail!");
    write_log("out malloc fail!");
    EXPECT_EQ(open_descriptors(), before);
}

#endif

// Runs writers processes of log_writer_child at once in the current
// directory, each writing lines lines, and waits for all of them.
void run_writers(int writers, int lines, int pad) {
    const std::string program = test::host_path(CORVEL_LOG_WRITER_PATH);
    const std::string count = std::to_string(lines);
    const std::string pad_text = std::to_string(pad);
#if defined(_WIN32)
    std::vector<PROCESS_INFORMATION> children;
    for (int id = 0; id < writers; ++id) {
        std::string command =
            "\"" + program + "\" " + std::to_string(id) + " " + count + " " + pad_text;
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION child{};
        ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &startup, &child))
            << "cannot start " << program << ": error " << GetLastError();
        children.push_back(child);
    }
    for (auto& child : children) {
        EXPECT_EQ(WaitForSingleObject(child.hProcess, 120000), WAIT_OBJECT_0);
        DWORD status = 1;
        EXPECT_TRUE(GetExitCodeProcess(child.hProcess, &status));
        EXPECT_EQ(status, 0u);
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
    }
#else
    std::vector<pid_t> children;
    for (int id = 0; id < writers; ++id) {
        std::string id_text = std::to_string(id);
        std::array<char*, 5> argv = {const_cast<char*>(program.c_str()), id_text.data(),
                                     const_cast<char*>(count.c_str()),
                                     const_cast<char*>(pad_text.c_str()), nullptr};
        pid_t pid = 0;
        const int rc = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
        ASSERT_EQ(rc, 0) << "cannot start " << program;
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
#endif
}

TEST_F(LogTest, SeveralProcessesAtOnceLeaveOnlyWholeLines) {
    constexpr int writers = 4;
    constexpr int lines_each = 200;
    constexpr int pad = 300;
    write_bytes(log_file_name, "before" + line_end);
    run_writers(writers, lines_each, pad);
    if (HasFailure()) {
        return;
    }

    const auto lines = split_lines(read_bytes(log_file_name));
    ASSERT_EQ(lines.size(), 1u + writers * lines_each);
    EXPECT_EQ(lines[0], "before");
    const std::regex pattern("writer ([0-9]+) line ([0-9]+) x{" + std::to_string(pad) + "}");
    std::map<int, int> next;  // per writer, the line number expected next
    int bad = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::smatch m;
        const std::string message = message_of(lines[i]);
        if (!std::regex_match(message, m, pattern)) {
            if (++bad <= 3) {
                ADD_FAILURE() << "torn or foreign line " << i << ": " << lines[i];
            }
            continue;
        }
        const int id = std::stoi(m[1]);
        EXPECT_EQ(std::stoi(m[2]), next[id]) << "writer " << id << " out of order";
        next[id] = std::stoi(m[2]) + 1;
    }
    EXPECT_EQ(bad, 0);
    ASSERT_EQ(next.size(), static_cast<std::size_t>(writers));
    for (const auto& [id, count] : next) {
        EXPECT_EQ(count, lines_each) << "writer " << id;
    }
}

}  // namespace
}  // namespace corvel
