// The corvel host run as a child process, as a user runs it: seal, open, the
// line modes on standard input, and its exit statuses and messages.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "build_constants.h"
#include "corvel_version.h"
#include "library_binding.h"
#include "support/agent_log.h"
#include "support/host_path.h"
#include "support/vectors.h"

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

namespace corvel {
namespace {

using messages = std::vector<std::string>;

struct run_result {
    int status = -1;
    std::string out;
    std::string err;
};

const char* const stdin_file = "cli_stdin.txt";
const char* const stdout_file = "cli_stdout.txt";
const char* const stderr_file = "cli_stderr.txt";

void write_file(const char* path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

std::string read_whole(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

#if defined(_WIN32)

// quote one argument for the C runtime's command-line parser.
std::string quote(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
        return arg;
    }
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, '\\');
    return out + "\"";
}

HANDLE inheritable(const char* path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

int spawn(const std::vector<std::string>& args) {
    const std::string program = test::host_path(test::cli_path());
    std::string command = quote(program);
    for (const auto& a : args) {
        command += " " + quote(a);
    }
    HANDLE in = inheritable(stdin_file, GENERIC_READ, OPEN_EXISTING);
    HANDLE out = inheritable(stdout_file, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = inheritable(stderr_file, GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    int status = -1;
    if (CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &si, &pi)) {
        WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        status = static_cast<int>(code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    } else {
        ADD_FAILURE() << "CreateProcess failed with error " << GetLastError();
    }
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    return status;
}

#else

std::string quote(const std::string& arg) {
    std::string out = "'";
    for (const char c : arg) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// popen gives the child's standard output; input and errors go by file.
int spawn(const std::vector<std::string>& args) {
    std::string command = quote(test::cli_path());
    for (const auto& a : args) {
        command += " " + quote(a);
    }
    command += std::string(" <") + stdin_file + " 2>" + stderr_file;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "popen failed";
        return -1;
    }
    std::string out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    write_file(stdout_file, out);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#endif

run_result run(const std::vector<std::string>& args, const std::string& input = "") {
    write_file(stdin_file, input);
    run_result r;
    r.status = spawn(args);
    r.out = read_whole(stdout_file);
    r.err = read_whole(stderr_file);
    return r;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        out.push_back(line);
    }
    return out;
}

// Standard error is a text stream (CR LF line ends on Windows): its lines
// without their line ends.
std::vector<std::string> error_lines(const std::string& text) {
    std::vector<std::string> out = lines(text);
    for (auto& line : out) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
    }
    return out;
}

// The sealed text as the library itself gives it.
std::string library_seal(const std::string& text) {
    const library_binding lib(test::library_path());
    EXPECT_TRUE(lib.bound()) << lib.error();
    if (!lib.bound()) {
        return "";
    }
    const char* out = lib.zr_encrypt(text.c_str());
    std::string copy = out != nullptr ? out : "";
    lib.free_dll();
    return copy;
}

class CliTest : public ::testing::Test {
protected:
    void SetUp() override { test::remove_agent_log(); }
};

TEST_F(CliTest, SealsAndOpens) {
    const std::string text = "attack at dawn";
    const run_result sealed = run({"seal", text});
    ASSERT_EQ(sealed.status, 0) << sealed.err;
    EXPECT_EQ(sealed.err, "");
    ASSERT_EQ(sealed.out, library_seal(text) + "\n");
    const std::string s = sealed.out.substr(0, sealed.out.size() - 1);

    for (const auto& args : std::vector<std::vector<std::string>>{
             {"open", s},
             {"open", s, "14"},
             {"open", s + " and what follows"},  // the default length stops where decoding does
             {"--library", test::library_path(), "open", s}}) {
        const run_result opened = run(args);
        EXPECT_EQ(opened.status, 0) << opened.err;
        EXPECT_EQ(opened.out, text + "\n");
    }
    // A text that looks like an option, after "--".
    const run_result dashed = run({"seal", "--", "--help"});
    ASSERT_EQ(dashed.status, 0) << dashed.err;
    EXPECT_EQ(run({"open", lines(dashed.out).at(0)}).out, "--help\n");
    EXPECT_EQ(test::agent_log_messages(), messages{});
}

TEST_F(CliTest, LineModesOnStandardInput) {
    std::string every_byte;
    for (int b = 1; b <= 255; ++b) {
        if (b != '\n' && b != '\r') {
            every_byte += static_cast<char>(b);
        }
    }
    const std::vector<std::string> texts = {"one", "two words", every_byte, std::string(2000, 'L'),
                                            "last line without a line end"};
    std::string input;
    for (const auto& t : texts) {
        input += t + (&t == &texts[2] ? "\r\n" : "\n");  // a CR LF line end is one too
    }
    input.pop_back();

    const run_result sealed = run({"seal"}, input);
    ASSERT_EQ(sealed.status, 0) << sealed.err;
    const auto sealed_lines = lines(sealed.out);
    ASSERT_EQ(sealed_lines.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(sealed_lines[i], library_seal(texts[i])) << "line " << i + 1;
    }
    const run_result opened = run({"open"}, sealed.out);
    ASSERT_EQ(opened.status, 0) << opened.err;
    EXPECT_EQ(lines(opened.out), texts);
}

TEST_F(CliTest, LineModeGoesOnPastABadLine) {
    const std::string good = lines(run({"seal", "good"}).out).at(0);
    std::string bad = good;
    bad[2] = bad[2] == 'A' ? 'B' : 'A';
    const run_result opened = run({"open"}, good + "\n" + bad + "\n\n!!!!\n" + good + "\n");
    EXPECT_EQ(opened.status, 2) << "the highest status of all lines";
    EXPECT_EQ(lines(opened.out), (std::vector<std::string>{"good", "", "", "", "good"}));
    const auto err = lines(opened.err);
    ASSERT_EQ(err.size(), 3u);
    EXPECT_NE(err[0].find("line 2: the sealed text does not open"), std::string::npos) << err[0];
    EXPECT_NE(err[1].find("line 3: an empty sealed text"), std::string::npos) << err[1];
    EXPECT_NE(err[2].find("line 4: the sealed text is not Base64"), std::string::npos) << err[2];
    EXPECT_EQ(test::agent_log_messages(), messages{});

    const run_result sealed = run({"seal"}, "a\n\nb\n");
    EXPECT_EQ(sealed.status, 2) << "an empty line cannot be sealed";
    const auto out = lines(sealed.out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1], "");
    EXPECT_EQ(run({"open", out[2]}).out, "b\n");
}

// reseal with the same library on both sides seals every text that opens
// again, alike; a line that does not open gets an empty line and its number
// on standard error, and the status is 1.
TEST_F(CliTest, ResealLineByLine) {
    const std::string one = library_seal("one"), two = library_seal("second text");
    std::string changed = two;
    changed[3] = changed[3] == 'A' ? 'B' : 'A';
    const run_result r =
        run({"reseal", "--from", test::library_path()}, one + "\n" + changed + "\n" + two + "\r\n");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(lines(r.out), (std::vector<std::string>{one, "", two}));
    const auto err = error_lines(r.err);
    ASSERT_EQ(err.size(), 1u) << r.err;
    EXPECT_NE(err[0].find("line 2: the sealed text does not open"), std::string::npos) << err[0];
    const run_result all_good = run({"reseal", "--from=" + test::library_path()}, one + "\n");
    EXPECT_EQ(all_good.status, 0) << all_good.err;
    EXPECT_EQ(all_good.out, one + "\n");
    EXPECT_EQ(test::agent_log_messages(), messages{});
}

struct status_case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* message;  // a part of the one line on standard error
    messages log;
};

TEST_F(CliTest, ExitStatuses) {
    const std::string s = lines(run({"seal", "status"}).out).at(0);
    const std::string lib = test::library_path();
    std::string changed = s;
    changed[5] = changed[5] == 'A' ? 'B' : 'A';
    const status_case cases[] = {
        {"no command", {}, 2, "no command", {}},
        {"unknown command", {"frobnicate"}, 2, "unknown command", {}},
        {"unknown option", {"--bogus", "seal", "x"}, 2, "unknown option", {}},
        {"seal with two texts", {"seal", "a", "b"}, 2, "at most", {}},
        {"open with three words", {"open", s, "6", "7"}, 2, "at most", {}},
        {"negative length", {"open", s, "-1"}, 2, "LENGTH", {}},
        {"length not a number", {"open", s, "six"}, 2, "LENGTH", {}},
        {"length beyond 32 bits", {"open", s, "2147483648"}, 2, "LENGTH", {}},
        {"--library without a path", {"seal", "x", "--library"}, 2, "--library", {}},
        {"empty text", {"seal", ""}, 2, "empty text", {}},
        {"changed sealed text", {"open", changed}, 1, "does not open", {}},
        {"wrong length", {"open", s, "5"}, 1, "does not open", {}},
        {"length 0", {"open", s, "0"}, 1, "does not open", {}},
        {"sealed text too short", {"open", "QUJD"}, 1, "does not open", {}},
        {"empty sealed text", {"open", ""}, 2, "an empty sealed text cannot be opened", {}},
        {"not Base64", {"open", "!!!!"}, 1, "the sealed text is not Base64", {}},
        {"not Base64, with a length", {"open", "*QUJD", "3"}, 1, "not Base64", {}},
        {"--version with a command", {"--version", "seal", "x"}, 2, "--version", {}},
        {"no such library", {"--library", "no-such-library", "seal", "x"}, 3, "cannot load", {}},
#if !CORVEL_HAS_PREVIOUS
        // A rotation build reseals with itself (tests/rotation_test.sh).
        {"reseal without --from", {"reseal"}, 2, "reseal needs --from", {}},
#endif
        {"--from without a path", {"reseal", "--from"}, 2, "--from needs", {}},
        {"reseal with an argument", {"reseal", "--from", lib, s}, 2, "standard input", {}},
        {"--from with seal", {"--from", lib, "seal", "x"}, 2, "--from belongs to reseal", {}},
        {"reseal from no such library",
         {"reseal", "--from", "no-such-library"},
         3,
         "cannot load",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::remove_agent_log();
        const run_result r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        const auto err = lines(r.err);
        ASSERT_EQ(err.size(), 1u) << r.err;
        EXPECT_NE(err[0].find(c.message), std::string::npos) << err[0];
        EXPECT_EQ(test::agent_log_messages(), c.log);
    }
}

TEST_F(CliTest, Help) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"--help"}, {"open", "-h"}}) {
        const run_result r = run(args);
        EXPECT_EQ(r.status, 0);
        for (const char* part : {"corvel [--library PATH] seal [TEXT]", "--version", "Exit status",
                                 "a CR right before it is dropped", "not\nBase64"}) {
            EXPECT_NE(r.out.find(part), std::string::npos) << part;
        }
        EXPECT_EQ(r.err, "");
    }
}

// --version names the host's version, and the file and version of the
// library that it loaded, read from the file itself.
TEST_F(CliTest, VersionNamesTheLoadedLibrary) {
    const std::string own = std::string("corvel ") + CORVEL_VERSION_STRING;
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--version"}, {"--library", test::library_path(), "--version"}}) {
        const run_result r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const auto out = lines(r.out);
        ASSERT_EQ(out.size(), CORVEL_HAS_PREVIOUS ? 5u : 4u) << r.out;
        EXPECT_EQ(out[0], own);
#if defined(_WIN32)
        // The file version of the DLL's version record.
        EXPECT_TRUE(::testing::internal::String::CaseInsensitiveCStringEquals(
            out[1].c_str(), ("library " + test::host_path(test::library_path())).c_str()))
            << out[1];
#else
        // The real file behind the links: its name carries the full version,
        // and begins with the SONAME, libcorvel.so.<major>.
        const std::string real = std::filesystem::canonical(test::library_path()).string();
        EXPECT_EQ(out[1], "library " + real);
        const std::string soname = "libcorvel.so." + std::to_string(CORVEL_VERSION_MAJOR) + ".";
        EXPECT_EQ(std::filesystem::path(real).filename().string().rfind(soname, 0), 0u) << real;
#endif
        EXPECT_EQ(out[2], std::string("library version ") + CORVEL_VERSION_STRING);
        // Read from the file: its mode note, or on Windows its version record.
        EXPECT_EQ(out[3], std::string("library sealing mode ") + CORVEL_SEALING_MODE);
#if CORVEL_HAS_PREVIOUS
        EXPECT_EQ(out[4], std::string("library also opens texts of a previous key, sealing mode ") +
                              CORVEL_PREVIOUS_SEALING_MODE);
#endif
    }
    EXPECT_EQ(std::to_string(CORVEL_VERSION_MAJOR) + "." + std::to_string(CORVEL_VERSION_MINOR) +
                  "." + std::to_string(CORVEL_VERSION_PATCH) + "." +
                  std::to_string(CORVEL_VERSION_TWEAK),
              CORVEL_VERSION_STRING);

    const run_result missing = run({"--library", "no-such-library", "--version"});
    EXPECT_EQ(missing.status, 3);
    EXPECT_EQ(missing.out, own + "\n");
    EXPECT_NE(missing.err.find("cannot load"), std::string::npos) << missing.err;
}

// When a call fails, the host repeats on standard error the message that the
// library logged during that call, and only that one.
TEST_F(CliTest, RepeatsTheLoggedMessageOfAFailure) {
    const std::string failing = CORVEL_FAILING_LIBRARY_PATH;
    write_file(test::agent_log, "[2000-01-01 00:00:00] - an older line\n");
    const run_result sealed = run({"--library", failing, "seal", "text"});
    EXPECT_EQ(sealed.status, 3);
    EXPECT_EQ(sealed.out, "");
    EXPECT_EQ(error_lines(sealed.err),
              messages{"corvel: sealing failed: out malloc fail! (logged in AgentLog.log)"});

    const run_result opened = run({"--library", failing, "open"}, "QUJD\nQUJD\n");
    EXPECT_EQ(opened.status, 3);
    EXPECT_EQ(opened.out, "\n\n");
    EXPECT_EQ(
        error_lines(opened.err),
        (messages{"corvel: line 1: opening failed: output malloc fail! (logged in AgentLog.log)",
                  "corvel: line 2: opening failed: output malloc fail! (logged in "
                  "AgentLog.log)"}));
    EXPECT_EQ(test::agent_log_messages(), (messages{"an older line", "out malloc fail!",
                                                    "output malloc fail!", "output malloc fail!"}));

    // A log that is not a regular file is never read back.
    test::remove_agent_log();
    std::filesystem::create_directory(test::agent_log);
    const run_result unread = run({"--library", failing, "seal", "text"});
    EXPECT_EQ(unread.status, 3);
    EXPECT_EQ(error_lines(unread.err), messages{"corvel: sealing failed; see AgentLog.log"});
    std::filesystem::remove(test::agent_log);
#if !defined(_WIN32)
    // Nor is a link by the log's name followed, whatever the library does.
    write_file("elsewhere.log", "");
    std::filesystem::create_symlink("elsewhere.log", test::agent_log);
    const run_result linked = run({"--library", failing, "seal", "text"});
    EXPECT_EQ(linked.status, 3);
    EXPECT_EQ(error_lines(linked.err), messages{"corvel: sealing failed; see AgentLog.log"});
    std::filesystem::remove(test::agent_log);
    std::filesystem::remove("elsewhere.log");
#endif
}

}  // namespace
}  // namespace corvel
