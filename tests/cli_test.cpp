// The corvel host run as a child process, as a user runs it: seal, open, the
// line modes on standard input, and its exit statuses and messages.
#include <gtest/gtest.h>

#include <algorithm>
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
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace corvel {
namespace {

using namespace std::string_literals;
using messages = std::vector<std::string>;

struct run_result {
    int status = -1;
    std::string out;
    std::string err;
};

const char* const stdin_file = "cli_stdin.txt";
const char* const stdout_file = "cli_stdout.txt";
const char* const stderr_file = "cli_stderr.txt";

// Where the host's standard streams go (standard error always to
// stderr_file), and, on Linux, the environment settings it runs with.
struct redirection {
    std::string program = test::cli_path();
    std::string input = stdin_file;
    std::string output = stdout_file;
    bool append = false;
    std::vector<std::string> environment;
    std::string memory_limit_kib;  // Linux: the host's address space limit
};

void write_file(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

std::string read_whole(const std::string& path) {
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

HANDLE inheritable(const std::string& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

int spawn(const std::vector<std::string>& args, const redirection& io) {
    const std::string program = test::host_path(io.program);
    std::string command = quote(program);
    for (const auto& a : args) {
        command += " " + quote(a);
    }
    HANDLE in = inheritable(io.input, GENERIC_READ, OPEN_EXISTING);
    HANDLE out = io.append ? inheritable(io.output, FILE_APPEND_DATA, OPEN_EXISTING)
                           : inheritable(io.output, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = inheritable(stderr_file, GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    int status = -1;
    // Wine's process creation now and then fails with ERROR_INTERNAL_ERROR on
    // a loaded machine before the program runs at all; that is retried,
    // nothing else is.
    BOOL created = FALSE;
    for (int attempt = 0; attempt < 3 && !created; ++attempt) {
        created = CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                 nullptr, nullptr, &si, &pi);
        if (!created && GetLastError() != ERROR_INTERNAL_ERROR) {
            break;
        }
    }
    if (created) {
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

// The shell runs the host with its standard streams on files, under a file
// size limit, so that a host that reads back its own output stops.
int spawn(const std::vector<std::string>& args, const redirection& io) {
    std::string command = "ulimit -f 20000; exec";
    if (!io.memory_limit_kib.empty()) {
        command = "ulimit -v " + io.memory_limit_kib + "; " + command;
    }
    if (!io.environment.empty()) {
        command += " env";
    }
    for (const auto& e : io.environment) {
        command += " " + quote(e);
    }
    command += " " + quote(io.program);
    for (const auto& a : args) {
        command += " " + quote(a);
    }
    command += " <" + quote(io.input) + (io.append ? " >>" : " >") + quote(io.output) + " 2>" +
               stderr_file;
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#endif

// run runs the host with input on standard input and its standard output
// in stdout_file, or with the streams of io.
run_result run(const std::vector<std::string>& args, const std::string& input = "",
               const redirection& io = {}) {
    if (io.input == stdin_file) {
        write_file(stdin_file, input);
    }
    std::filesystem::remove(stdout_file);
    run_result r;
    r.status = spawn(args, io);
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
    const run_result opened = run({"open"}, good + "\n" + bad + "\n!!!!\n" + good + "\n");
    EXPECT_EQ(opened.status, 1) << opened.err;
    EXPECT_EQ(lines(opened.out), (std::vector<std::string>{"good", "", "", "good"}));
    EXPECT_EQ(error_lines(opened.err),
              (messages{"corvel: line 2: the sealed text does not open (changed, wrong length, "
                        "or sealed by another build)",
                        "corvel: line 3: the sealed text is not Base64"}));
    EXPECT_EQ(test::agent_log_messages(), messages{});
}

// An empty line, or one that holds a zero byte, is no text: in every line
// mode it is answered with an empty line and status 1, and a text is never
// cut short at the zero byte. reseal takes its own output back.
TEST_F(CliTest, EmptyLinesAndZeroBytes) {
    const std::string a = library_seal("a"), b = library_seal("b");
    const std::string lib = test::library_path();
    struct line_case {
        std::vector<std::string> args;
        std::string input;
        std::vector<std::string> out;
        messages err;
    };
    const line_case cases[] = {
        {{"seal"},
         "a\n\nb\r\n\r\na\0b\n\0\nb"s,
         {a, "", b, "", "", "", b},
         {"corvel: line 2: the line is empty", "corvel: line 4: the line is empty",
          "corvel: line 5: the line holds a zero byte",
          "corvel: line 6: the line holds a zero byte"}},
        {{"open"},
         a + "\n\n" + a + std::string("\0", 1) + "\n" + b + "\n",
         {"a", "", "", "b"},
         {"corvel: line 2: the line is empty", "corvel: line 3: the line holds a zero byte"}},
        {{"reseal", "--from", lib},
         a + "\n\n" + b + "\n" + a + std::string("\0x", 2) + "\n",
         {a, "", b, ""},
         {"corvel: line 2: the line is empty", "corvel: line 4: the line holds a zero byte"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const run_result r = run(c.args, c.input);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(lines(r.out), c.out);
        EXPECT_EQ(error_lines(r.err), c.err);
    }
    EXPECT_EQ(test::agent_log_messages(), messages{});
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
        {"negative length", {"open", s, "-1"}, 2, "unknown option '-1'", {}},
        {"a text that starts with -", {"seal", "-x"}, 2, "unknown option '-x'", {}},
        {"a lone -", {"seal", "-"}, 2, "unknown option '-'", {}},
        {"--help with a word", {"--help", "extra"}, 2, "--help takes no other", {}},
        {"-h with a TEXT", {"seal", "x", "-h"}, 2, "--help takes no other", {}},
        {"--help with --version", {"--version", "--help"}, 2, "--help takes no other", {}},
        {"--output with a TEXT", {"seal", "x", "--output", "out"}, 2, "--output belongs", {}},
        {"--output with --version", {"--version", "--output=out"}, 2, "--output belongs", {}},
        {"--output without a file", {"seal", "--output"}, 2, "--output needs a FILE", {}},
        {"--output a directory", {"seal", "--output", "."}, 2, "is not a regular file", {}},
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
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"-h"}, {"open", "-h"}, {"reseal", "--help"}}) {
        const run_result r = run(args);
        EXPECT_EQ(r.status, 0);
        for (const char* part :
             {"corvel [--library PATH] seal [TEXT]", "--version", "Exit status",
              "a CR right before it is dropped", "not\nBase64", "-h, --help", "--output FILE",
              "corvel reseal --from old/libcorvel.so.1 --output store < store",
              "corvel seal -- '-a text"}) {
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

// When a call fails, the host says why in the library's words: the sentence
// of its status, or for a library without the buffer interface that it
// returned no result. The host reads no log.
TEST_F(CliTest, ReportsTheReasonOfAFailure) {
    const std::string failing = CORVEL_FAILING_LIBRARY_PATH;
    const run_result sealed = run({"--library", failing, "seal", "text"});
    EXPECT_EQ(sealed.status, 3);
    EXPECT_EQ(sealed.out, "");
    EXPECT_EQ(error_lines(sealed.err), messages{"corvel: sealing failed: stand-in status 3"});
    for (const char* jobs : {"1", "3"}) {
        const run_result opened =
            run({"--library", failing, "open", "--jobs", jobs}, "QUJD\nQUJD\n");
        EXPECT_EQ(opened.status, 3);
        EXPECT_EQ(opened.out, "\n\n");
        EXPECT_EQ(error_lines(opened.err),
                  (messages{"corvel: line 1: opening failed: stand-in status 2",
                            "corvel: line 2: opening failed: stand-in status 2"}));
    }
    EXPECT_EQ(test::agent_log_messages(), messages{});

    const std::string result_slot_only = CORVEL_RESULT_SLOT_LIBRARY_PATH;
    const run_result old_seal = run({"--library", result_slot_only, "seal", "text"});
    EXPECT_EQ(old_seal.status, 3);
    EXPECT_EQ(error_lines(old_seal.err),
              messages{"corvel: sealing failed: the library returned no result (it logs why in "
                       "AgentLog.log)"});
    const run_result old_open =
        run({"reseal", "--from", result_slot_only, "--jobs", "2"}, "QUJDQUJDQUJDQUJDQUJDQUJD\n");
    EXPECT_EQ(old_open.status, 3);
    EXPECT_EQ(error_lines(old_open.err),
              messages{"corvel: line 1: opening failed: the library returned no result (it logs "
                       "why in AgentLog.log)"});
    EXPECT_EQ(test::agent_log_messages(), (messages{"out malloc fail!", "output malloc fail!"}));
}

// --jobs N answers the lines on N threads: the output, the reports and the
// status are those of one thread, in every line mode, bad lines among good
// ones and across many batches.
TEST_F(CliTest, JobsGiveTheAnswersOfOneThread) {
    std::string texts, sealed;
    for (int i = 0; i < 3000; ++i) {
        const std::string text = "stored text " + std::to_string(i) + std::string(i % 50, '~');
        const std::string one = library_seal(text);
        texts += i % 401 == 7 ? "\n" : text + "\n";
        sealed += i % 397 == 5   ? one.substr(0, one.size() - 4) + "\n"
                  : i % 499 == 3 ? std::string("not\0Base64\n", 11)
                                 : one + "\n";
    }
    const std::string lib = test::library_path();
    const std::vector<std::pair<std::vector<std::string>, std::string>> modes = {
        {{"seal"}, texts}, {{"open"}, sealed}, {{"reseal", "--from", lib}, sealed}};
    for (const auto& [args, input] : modes) {
        SCOPED_TRACE(args[0]);
        const run_result one = run(args, input);
        EXPECT_EQ(one.status, 1);
        EXPECT_GE(error_lines(one.err).size(), 7u);
        for (const char* jobs : {"2", "4", "16"}) {
            std::vector<std::string> with_jobs = args;
            with_jobs.insert(with_jobs.end(), {"--jobs", jobs});
            const run_result many = run(with_jobs, input);
            EXPECT_EQ(many.status, one.status) << jobs;
            EXPECT_TRUE(many.out == one.out) << jobs << " jobs: another output";
            EXPECT_EQ(many.err, one.err) << jobs;
        }
    }
}

TEST_F(CliTest, JobsIsANumberOfTheLineModes) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"seal", "--jobs", "0"},
                                                                  {"seal", "--jobs", "257"},
                                                                  {"open", "--jobs=x"},
                                                                  {"open", "--jobs", "-1"},
                                                                  {"seal", "--jobs"},
                                                                  {"seal", "text", "--jobs", "2"},
                                                                  {"--version", "--jobs", "2"}}) {
        const run_result r = run(args, "text\n");
        EXPECT_EQ(r.status, 2) << args.back();
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(run({"seal", "--jobs=256"}, "text\n").status, 0);
}

// Many texts, and their sealed texts as the library gives them: enough
// output for several writes.
struct batch {
    std::string texts;
    std::string sealed;
};

batch make_batch(int count) {
    batch b;
    for (int i = 0; i < count; ++i) {
        const std::string text = "stored text number " + std::to_string(i);
        b.texts += text + "\n";
        b.sealed += library_seal(text) + "\n";
    }
    return b;
}

#if !defined(_WIN32)
std::vector<std::string> with_fault(const std::string& call, const std::string& error) {
    return {std::string("LD_PRELOAD=") + CORVEL_IO_FAULT_SHIM_PATH, "FAULT_" + call,
            "FAULT_ERRNO=" + error};
}

// A write or read that fails in the middle of a batch stops the run with
// status 3 and the system's reason; what was written before is whole.
TEST_F(CliTest, AFailedWriteOrReadStopsTheRun) {
    const batch b = make_batch(4000);
    const std::string lib = test::library_path();
    struct fault_case {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        std::vector<std::string> environment;
        const char* message;
    };
    const fault_case cases[] = {
        {"seal, ENOSPC on the second write",
         {"seal"},
         b.texts,
         with_fault("WRITE=2", "28"),
         "corvel: cannot write the output: No space left on device"},
        {"reseal, EIO on the second write",
         {"reseal", "--from", lib},
         b.sealed,
         with_fault("WRITE=2", "5"),
         "corvel: cannot write the output: Input/output error"},
        {"open, EIO on the first write",
         {"open"},
         b.sealed,
         with_fault("WRITE=1", "5"),
         "corvel: cannot write the output: Input/output error"},
        {"seal, EIO on the second read",
         {"seal"},
         b.texts + b.texts + b.texts,
         with_fault("READ=2", "5"),
         "corvel: cannot read the input: Input/output error"},
        {"seal --jobs 4, ENOSPC on the second write",
         {"seal", "--jobs", "4"},
         b.texts,
         with_fault("WRITE=2", "28"),
         "corvel: cannot write the output: No space left on device"},
        {"reseal --jobs 3, EIO on the second write",
         {"reseal", "--from", lib, "--jobs", "3"},
         b.sealed,
         with_fault("WRITE=2", "5"),
         "corvel: cannot write the output: Input/output error"},
        {"open --jobs 4, EIO on the second read",
         {"open", "--jobs", "4"},
         b.sealed + b.sealed + b.sealed,
         with_fault("READ=2", "5"),
         "corvel: cannot read the input: Input/output error"},
        {"seal TEXT, EIO on its write",
         {"seal", "text"},
         "",
         with_fault("WRITE=1", "5"),
         "corvel: cannot write the output: Input/output error"},
        {"help, ENOSPC",
         {"--help"},
         "",
         with_fault("WRITE=1", "28"),
         "corvel: cannot write the output: No space left on device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        redirection io;
        io.environment = c.environment;
        const run_result r = run(c.args, c.input, io);
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(error_lines(r.err), messages{c.message});
        const std::string expected =
            c.args[0] == "open" ? b.texts + b.texts + b.texts : b.sealed + b.sealed + b.sealed;
        EXPECT_LT(r.out.size(), expected.size());
        EXPECT_EQ(expected.compare(0, r.out.size(), r.out), 0) << "not a prefix of the output";
    }
    // A directory as the input.
    redirection directory;
    directory.input = ".";
    const run_result d = run({"seal"}, "", directory);
    EXPECT_EQ(d.status, 3);
    EXPECT_EQ(d.out, "");
    EXPECT_EQ(error_lines(d.err), messages{"corvel: cannot read the input: Is a directory"});
}
#endif

// A real device that is always full, on Linux and under wine, for the host
// and for its line modes.
TEST_F(CliTest, AFullDeviceStopsTheRun) {
    const batch b = make_batch(2000);
    redirection full;
    full.output = test::host_path("/dev/full");
    full.append = true;  // a device is opened as it is, not made anew
    for (const auto& args : std::vector<std::vector<std::string>>{{"seal"}, {"seal", "text"}}) {
        SCOPED_TRACE(args.size());
        const run_result r = run(args, b.texts, full);
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(error_lines(r.err),
                  messages{"corvel: cannot write the output: No space left on device"});
    }
}

// Standard input and output that are one file are refused before anything
// is read, in every line mode; the file is left as it was.
TEST_F(CliTest, RefusesTheSameFileInAndOut) {
    const std::string content = library_seal("one") + "\n" + library_seal("two") + "\n";
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"seal"}, {"open"}, {"reseal", "--from", test::library_path()}}) {
        SCOPED_TRACE(args[0]);
        write_file("same.txt", content);
        redirection io;
        io.input = io.output = "same.txt";
        io.append = true;
        const run_result r = run(args, "", io);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(error_lines(r.err),
                  messages{"corvel: standard input and standard output are the same file (to "
                           "replace a file in place, use --output FILE)"});
        EXPECT_EQ(read_whole("same.txt"), content);
    }
    std::filesystem::remove("same.txt");
}

// A device is not a file that the host could read back: the null device as
// both input and output is an empty input, in every line mode.
TEST_F(CliTest, TakesTheNullDeviceAsInputAndOutput) {
#if defined(_WIN32)
    const std::string null_device = "NUL";
#else
    const std::string null_device = "/dev/null";
#endif
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"seal"}, {"open"}, {"reseal", "--from", test::library_path()}}) {
        SCOPED_TRACE(args[0]);
        redirection io;
        io.input = io.output = null_device;
        io.append = true;  // a device is opened as it is, not made anew
        const run_result r = run(args, "", io);
        EXPECT_EQ(r.status, 0) << r.err;
#if !defined(_WIN32)
        // Windows takes NUL for a terminal, where the host hints at the end
        // of input on standard error.
        EXPECT_EQ(r.err, "");
#endif
    }
}

// The files of a directory, by name.
std::vector<std::string> files_in(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class OutputTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directory(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    const std::filesystem::path dir = "output_dir";
    const std::string store = (dir / "store").string();
};

// --output replaces FILE, which may be the input, with every line, and keeps
// its permissions; a new FILE is made too. Nothing else is left beside it.
TEST_F(OutputTest, ReplacesTheFileInPlace) {
    const batch b = make_batch(3000);
    write_file(store, b.sealed);
    redirection from_store;
    from_store.input = store;
#if defined(_WIN32)
    // Windows renames over no file that is open, and the input is: the file
    // is left as it was, and a copy of it serves as the input.
    const run_result refused = run({"open", "--output", store}, "", from_store);
    EXPECT_EQ(refused.status, 3);
    EXPECT_NE(refused.err.find("give a copy of it as the input"), std::string::npos) << refused.err;
    EXPECT_TRUE(read_whole(store) == b.sealed);
    EXPECT_EQ(files_in(dir), std::vector<std::string>{"store"});
    const auto in_place = [&](const std::vector<std::string>& args) {
        return run(args, read_whole(store));
    };
#else
    std::filesystem::permissions(store, std::filesystem::perms(0640));
    const auto in_place = [&](const std::vector<std::string>& args) {
        return run(args, "", from_store);
    };
#endif
    const run_result opened = in_place({"open", "--output", store});
    EXPECT_EQ(opened.status, 0) << opened.err;
    EXPECT_EQ(opened.out, "");
    EXPECT_EQ(opened.err, "");
    EXPECT_TRUE(read_whole(store) == b.texts) << "not every text moved";
#if !defined(_WIN32)
    EXPECT_EQ(std::filesystem::status(store).permissions(), std::filesystem::perms(0640));
#endif
    const run_result sealed = in_place({"seal", "--output=" + store});
    EXPECT_EQ(sealed.status, 0) << sealed.err;
    EXPECT_TRUE(read_whole(store) == b.sealed) << "not every text moved";

#if !defined(_WIN32)
    // A link stays a link; the file it points to is replaced.
    std::filesystem::create_symlink("store", dir / "link");
    const run_result linked = run({"open", "--output", (dir / "link").string()}, b.sealed);
    EXPECT_EQ(linked.status, 0) << linked.err;
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
    EXPECT_TRUE(read_whole(store) == b.texts);
    std::filesystem::remove(dir / "link");
#endif
    const std::string fresh = (dir / "fresh").string();
    const run_result made =
        run({"reseal", "--from", test::library_path(), "--output", fresh}, b.sealed);
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_TRUE(read_whole(fresh) == b.sealed);
    EXPECT_EQ(files_in(dir), (std::vector<std::string>{"fresh", "store"}));
}

// On any failure FILE is left byte for byte as it was, and the new file is
// removed.
TEST_F(OutputTest, LeavesTheFileAsItWasOnAFailure) {
    const batch b = make_batch(3000);
    std::string changed = b.sealed;
    changed[changed.size() / 2 + 3] ^= 1;  // one line in the middle no longer opens
    struct failure_case {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        std::vector<std::string> environment;
        int status;
        const char* message;  // a part of what is written on standard error
    };
    const std::vector<failure_case> cases = {
        {"a line that does not open",
         {"open"},
         changed,
         {},
         1,
         "is left as it was: not every line sealed or opened"},
        {"an empty line", {"seal"}, "a\n\nb\n", {}, 1, "not every line"},
        {"the library fails",
         {"--library", CORVEL_FAILING_LIBRARY_PATH, "seal"},
         "a\n",
         {},
         3,
         "not every line"},
#if !defined(_WIN32)
        {"a write in the middle fails",
         {"open"},
         b.sealed,
         with_fault("WRITE=2", "28"),
         3,
         "cannot write the output "},
        {"a read fails",
         {"seal"},
         b.texts + b.texts + b.texts,
         with_fault("READ=2", "5"),
         3,
         "cannot read the input: Input/output error"},
        {"the sync fails",
         {"reseal", "--from", test::library_path()},
         b.sealed,
         with_fault("FSYNC=1", "5"),
         3,
         "cannot sync "},
#endif
    };
    const std::string before = "the file as it was\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(store, before);
        write_file(stdin_file, c.input);
        redirection io;
        io.environment = c.environment;
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--output", store});
        const run_result r = run(args, c.input, io);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        const auto err = error_lines(r.err);
        ASSERT_FALSE(err.empty());
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(err.back().find(store + " is left as it was"), std::string::npos) << r.err;
        EXPECT_TRUE(read_whole(store) == before);
        EXPECT_EQ(files_in(dir), std::vector<std::string>{"store"});
    }
}

#if !defined(_WIN32)
// The replacement is made durable: the new file is synced before it is
// renamed over FILE, and FILE's directory after the rename, for a FILE in
// another directory and in the current one.
TEST_F(OutputTest, SyncsTheNewFileThenRenamesThenSyncsTheDirectory) {
    const batch b = make_batch(20);
    const std::string log = std::filesystem::absolute("calls.log").string();
    const std::string here = "store_here";
    const std::pair<std::string, std::filesystem::path> cases[] = {
        {store, std::filesystem::canonical(dir)},
        {here, std::filesystem::canonical(".")},
    };
    for (const auto& [target, directory] : cases) {
        SCOPED_TRACE(target);
        write_file(target, "the file as it was\n");
        std::filesystem::remove(log);
        redirection io;
        io.environment = {std::string("LD_PRELOAD=") + CORVEL_IO_FAULT_SHIM_PATH,
                          "FAULT_LOG=" + log};
        const run_result r = run({"seal", "--output", target}, b.texts, io);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(read_whole(target) == b.sealed);
        const std::vector<std::string> calls = lines(read_whole(log));
        ASSERT_EQ(calls.size(), 3u) << read_whole(log);
        // The new file's name, as the rename gives it.
        const std::string prefix = "rename ";
        const std::string suffix = " " + target;
        ASSERT_EQ(calls[1].rfind(prefix, 0), 0u) << calls[1];
        ASSERT_GT(calls[1].size(), prefix.size() + suffix.size());
        ASSERT_EQ(calls[1].substr(calls[1].size() - suffix.size()), suffix) << calls[1];
        const std::string temporary =
            calls[1].substr(prefix.size(), calls[1].size() - prefix.size() - suffix.size());
        const std::filesystem::path name = std::filesystem::path(temporary).filename();
        EXPECT_EQ(calls, (messages{"fsync file " + (directory / name).string(),
                                   "rename " + temporary + " " + target,
                                   "fsync directory " + directory.string()}));
    }
    std::filesystem::remove(here);
    std::filesystem::remove(log);
}

// Terminated while it waits for input, the host removes its new file and
// leaves FILE as it was.
TEST_F(OutputTest, RemovesTheNewFileWhenTerminated) {
    write_file(store, "the file as it was\n");
    ASSERT_EQ(mkfifo("input.fifo", 0600), 0);
    // Held open for writing here, the FIFO never ends: the host waits.
    const int writer = ::open("input.fifo", O_RDWR);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "a line\n", 7), 7);
    const std::string command =
        quote(test::cli_path()) + " seal --output " + quote(store) +
        " < input.fifo 2>/dev/null & pid=$!; for i in $(seq 200); do"
        " ls -A output_dir | grep -q '^.corvel-' && break; sleep 0.05; done;"
        " ls -A output_dir > listing.txt; kill -TERM $pid; wait $pid; echo $? > status.txt";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ::close(writer);
    std::filesystem::remove("input.fifo");
    EXPECT_EQ(lines(read_whole("listing.txt")).size(), 2u) << "no new file while it ran";
    EXPECT_EQ(read_whole("status.txt"), "143\n") << "not ended by SIGTERM";
    EXPECT_EQ(files_in(dir), std::vector<std::string>{"store"});
    EXPECT_EQ(read_whole(store), "the file as it was\n");
}
#endif

// AddressSanitizer reserves more address space than a limit leaves.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVEL_TEST_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define CORVEL_TEST_UNDER_ASAN 1
#endif
#if !defined(_WIN32) && !defined(CORVEL_TEST_UNDER_ASAN)
// A line longer than the host's memory (an input that has no LF) ends the
// run with status 3, and --output leaves FILE as it was.
TEST_F(OutputTest, RunningOutOfMemoryLeavesTheFileAsItWas) {
    write_file(store, "the file as it was\n");
    redirection io;
    io.input = "/dev/zero";
    io.memory_limit_kib = "400000";
    const run_result r = run({"seal", "--output", store}, "", io);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(error_lines(r.err), messages{"corvel: out of memory"});
    EXPECT_EQ(files_in(dir), std::vector<std::string>{"store"});
    EXPECT_EQ(read_whole(store), "the file as it was\n");
}
#endif

#if !defined(_WIN32)
// The output is buffered, but flushed before each read of the input: a
// program that writes a line and waits for its answer gets it.
void answers_each_line_before_it_reads_the_next(const char* jobs);

TEST_F(CliTest, AnswersEachLineBeforeItReadsTheNext) {
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        answers_each_line_before_it_reads_the_next(jobs);
    }
}

void answers_each_line_before_it_reads_the_next(const char* jobs) {
    int to_host[2], from_host[2];
    ASSERT_EQ(pipe(to_host), 0);
    ASSERT_EQ(pipe(from_host), 0);
    const std::string program = test::cli_path();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(to_host[0], 0);
        dup2(from_host[1], 1);
        for (const int fd : {to_host[0], to_host[1], from_host[0], from_host[1]}) {
            ::close(fd);
        }
        execl(program.c_str(), program.c_str(), "seal", "--jobs", jobs,
              static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    ::close(to_host[0]);
    ::close(from_host[1]);
    for (const std::string text : {"one", "two", "three"}) {
        const std::string line = text + "\n";
        ASSERT_EQ(::write(to_host[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
        std::string answer;
        char c = 0;
        pollfd ready{from_host[0], POLLIN, 0};
        while (c != '\n' && poll(&ready, 1, 10000) == 1 && ::read(from_host[0], &c, 1) == 1) {
            answer += c;
        }
        EXPECT_EQ(answer, library_seal(text) + "\n")
            << "no answer to a line while the input is open";
    }
    ::close(to_host[1]);
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(from_host[0]);
}
#endif

// Without a library beside it, the host says how to name one.
TEST_F(CliTest, NamesTheLibraryOptionWhenNoneIsFound) {
    const std::filesystem::path lonely = "lonely";
    std::filesystem::remove_all(lonely);
    std::filesystem::create_directory(lonely);
    const std::filesystem::path host = lonely / std::filesystem::path(test::cli_path()).filename();
    std::filesystem::copy_file(test::cli_path(), host);
    redirection io;
    io.program = std::filesystem::absolute(host).string();
    const run_result r = run({"seal", "x"}, "", io);
    EXPECT_EQ(r.status, 3);
    const auto err = error_lines(r.err);
    ASSERT_EQ(err.size(), 1u) << r.err;
    EXPECT_EQ(err[0].rfind("corvel: cannot load the library ", 0), 0u) << err[0];
    EXPECT_NE(err[0].find("give the library's path with --library PATH"), std::string::npos)
        << err[0];
    std::filesystem::remove_all(lonely);
}

#if !defined(_WIN32)
// On a terminal the line modes say that they read lines until the end of
// input; the terminal's end of input (Ctrl-D) ends them.
TEST_F(CliTest, HintsAtTheEndOfInputOnATerminal) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string terminal = ptsname(master);
    const int slave = ::open(terminal.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    ASSERT_EQ(::write(master, "\x04", 1), 1);  // end of input at the start of a line
    redirection io;
    io.input = terminal;
    const run_result r = run({"seal"}, "", io);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(error_lines(r.err),
              messages{"corvel: reading lines until the end of input (Ctrl-D)"});
    ::close(slave);
    ::close(master);
}
#endif

}  // namespace
}  // namespace corvel
