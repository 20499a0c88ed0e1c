// The ways a run could end without a message (an input far larger than memory, an allocation that
// fails in the conversion or on one of its threads, a path that cannot be converted), each now a
// message and status 1 with the output left as it was; an allocator that fails every allocation of
// each example conversion in turn; and control bytes of model data shown escaped on a terminal,
// passed through unchanged to a pipe.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/io/atomic_output.h"
#include "platform/io/input_budget.h"
#include "platform/io/input_file.h"
#include "platform/ui/terminal_text.h"
#include "tests/support/parallel_check.h"
#include "tests/support/run.h"

#ifndef _WIN32
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using testing_support::compileText;
using testing_support::fileExists;
using testing_support::readFile;
using testing_support::runProcess;
using testing_support::TempDir;
using testing_support::writeFile;

const std::vector<std::string> kExamples = {"geometry", "materials",   "lights",
                                            "physics",  "constraints", "pivot"};

std::string exampleText(const std::string& name) {
    return readFile(std::string(GMF_EXAMPLES_DIR) + "/" + name + ".gmf");
}

// The example's binary form, as belmire writes it answering Yes.
std::string exampleBinary(const std::string& name) {
    testing_support::CompileRun run = compileText(exampleText(name), {}, true);
    EXPECT_EQ(run.status, 0) << name;
    return run.binary;
}

// A model whose mesh lists are long enough to be done in parts on several threads.
std::string longMeshText(int vertices) {
    std::string text =
        "GMA\n*GABRIEL_ASCIIEXPORT\t3\n*MODEL_TYPE\tBasic Model\n*SCENE\n{\n\t*SCENE_FILENAME\tlong.max\n"
        "\t*SCENE_FIRSTFRAME\t0\n\t*SCENE_LASTFRAME\t100\n\t*SCENE_FRAMESPEED\t30\n\t*SCENE_"
        "TICKSPERFRAME\t160\n"
        "\t*SCENE_BACKGROUND_STATIC\t0x000000\n\t*SCENE_AMBIENT_STATIC\t0x191919\n}\n"
        "*MATERIAL_LIST\n{\n\t*MATERIAL_COUNT\t0\n}\n*OBJECT_LIST\n{\n\t*OBJECT_COUNT\t1\n\t*GEOMOBJECT\n\t{"
        "\n"
        "\t\t*NODE_NAME\tLong\n\t\t*NODE_SHADEVERTS\t1\n\t\t*NODE_TM\n\t\t{\n\t\t\t*NODE_NAME\tLong\n"
        "\t\t\t*TM_ROW0 1.000000\t0.000000\t0.000000\n\t\t\t*TM_ROW1 0.000000\t1.000000\t0.000000\n"
        "\t\t\t*TM_ROW2 0.000000\t0.000000\t1.000000\n\t\t\t*TM_ROW3 0.000000\t0.000000\t0.000000\n\t\t}\n"
        "\t\t*MESH\n\t\t{\n\t\t\t*TIMEVALUE\t0\n\t\t\t*MESH_NUMVERTEX\t" +
        std::to_string(vertices) + "\n\t\t\t*MESH_NUMFACES\t0\n\t\t\t*MESH_VERTEX_LIST\n\t\t\t{\n";
    for (int i = 0; i < vertices; ++i)
        text += "\t\t\t\t*MESH_VERTEX\t" + std::to_string(i) + "\t" + std::to_string(i % 1000) +
                ".500000\t-1.000000\t0.250000\n";
    text +=
        "\t\t\t}\n\t\t\t*MESH_FACE_LIST\n\t\t\t{\n\t\t\t}\n\t\t\t*BACKFACE_CULL\t1\n\t\t\t*MATERIAL_"
        "REF\t0\n\t\t}\n\t}\n}\n";
    return text;
}

// Every allocation in turn; under wine, where a process takes a good part of a second to start,
// every third.
#ifdef _WIN32
constexpr long kSweepStep = 3;
#else
constexpr long kSweepStep = 1;
#endif

struct Outcome {
    int status = -1;
    std::string messages;  // both streams
};

// One run of the failing-allocation runner: which is "count", "N" or "thread:N".
Outcome runWithFailingAllocator(const std::string& which, const std::string& program,
                                const std::string& input, const std::string& output) {
    testing_support::ProcessResult r = runProcess(GMF_ALLOC_FAIL_RUNNER_EXE, {which, program, input, output});
    return {r.status, r.out + r.err};
}

// The allocations a conversion makes, all and off the main thread.
std::pair<long, long> allocationCount(const std::string& program, const std::string& input,
                                      const TempDir& dir) {
    // One output per program: belmire does not write binary over ardune's text.
    Outcome counted = runWithFailingAllocator("count", program, input, dir.path("counted-" + program));
    long all = 0, offMain = 0;
    std::size_t at = counted.messages.find("allocations: ");
    EXPECT_NE(at, std::string::npos) << counted.messages;
    if (at != std::string::npos)
        std::sscanf(counted.messages.c_str() + at, "allocations: %ld off the main thread: %ld", &all,
                    &offMain);
    return {all, offMain};
}

// Every run ends cleanly: success with the same output as without failures, or status 1 with a
// message and no output.
void sweep(const std::string& program, const std::string& input, const std::string& expected,
           const std::vector<std::string>& failures) {
    auto check = [&](std::uint64_t i) -> std::string {
        TempDir dir;
        const std::string out = dir.path("out");
        Outcome o = runWithFailingAllocator(failures[i], program, input, out);
        const std::string where = program + " failing allocation " + failures[i] + ": ";
        if (o.status == 0) {
            if (!fileExists(out) || readFile(out) != expected) return where + "succeeded with other output";
            return "";
        }
        if (o.status != 1) return where + "status " + std::to_string(o.status) + "\n" + o.messages;
        if (fileExists(out)) return where + "failed but left an output";
        if (o.messages.find("memory") == std::string::npos && o.messages.find("Error") == std::string::npos)
            return where + "failed without saying why: " + o.messages;
        return "";
    };
#ifdef _WIN32
    // One at a time: processes started at once from several threads inherit each other's
    // redirection handles.
    for (std::uint64_t i = 0; i < failures.size(); ++i) EXPECT_EQ(check(i), "");
#else
    testing_support::expectAllPass(failures.size(), check);
#endif
}

TEST(AllocationFailure, EveryAllocationOfEveryExampleConversionFailsInTurn) {
    TempDir dir;
    for (const std::string& name : kExamples) {
        const std::string text = dir.path(name + ".txt"), binary = dir.path(name + ".bin");
        writeFile(text, exampleText(name));
        writeFile(binary, exampleBinary(name));
        for (const auto& [program, input] : {std::pair{"ardune", binary}, std::pair{"belmire", text}}) {
            // One reference per program: belmire does not write binary over ardune's text.
            const std::string reference = dir.path(std::string("reference-") + program);
            ASSERT_EQ(runWithFailingAllocator("0", program, input, reference).status, 0) << name;
            auto [all, offMain] = allocationCount(program, input, dir);
            ASSERT_GT(all, 5) << program << " " << name;
            std::vector<std::string> failures;
            for (long n = 1; n <= all + 1; n += kSweepStep) failures.push_back(std::to_string(n));
            SCOPED_TRACE(name);
            sweep(program, input, readFile(reference), failures);
        }
    }
}

TEST(AllocationFailure, AllocationsOnTheListThreadsFailInTurn) {
    TempDir dir;
    const std::string text = dir.path("long.txt"), binary = dir.path("long.bin");
    writeFile(text, longMeshText(140000));
    testing_support::CompileRun compiled = compileText(readFile(text), {}, true);
    ASSERT_EQ(compiled.status, 0);
    writeFile(binary, compiled.binary);
    for (const auto& [program, input] : {std::pair{"ardune", binary}, std::pair{"belmire", text}}) {
        const std::string reference = dir.path(std::string("reference-") + program);
        ASSERT_EQ(runWithFailingAllocator("0", program, input, reference).status, 0);
        auto [all, offMain] = allocationCount(program, input, dir);
        if (std::thread::hardware_concurrency() < 2)
            GTEST_SKIP() << "one core: the lists are done without threads";
        ASSERT_GT(offMain, 0) << program << ": the lists were not done on threads";
        std::vector<std::string> failures;
        for (long n = 1; n <= std::min(offMain, 40L); n += kSweepStep)
            failures.push_back("thread:" + std::to_string(n));
        // A sample of the main thread's allocations too, the large buffers among them.
        for (long n = 1; n <= all; n += 1 + all / 40) failures.push_back(std::to_string(n));
        sweep(program, input, readFile(reference), failures);
    }
}

TEST(FailurePaths, ByteCountsAndTheInputSizeReason) {
    EXPECT_EQ(gmf::describeBytes(0), "0 bytes");
    EXPECT_EQ(gmf::describeBytes(1), "1 byte");
    EXPECT_EQ(gmf::describeBytes(1023), "1023 bytes");
    EXPECT_EQ(gmf::describeBytes(1536), "1.5 KB");
    EXPECT_EQ(gmf::describeBytes(std::uint64_t(100) << 30), "100 GB");
    EXPECT_EQ(gmf::inputTooLarge(100, 100), std::nullopt);
    EXPECT_EQ(
        gmf::inputTooLarge(std::uint64_t(100) << 30, std::uint64_t(8) << 30),
        "the input is 100 GB; this process can have at most 8.0 GB of memory, too little to convert it");
    EXPECT_GT(gmf::memoryToBeHad(), std::uint64_t(1) << 20);
}

#ifndef _WIN32
// The memory limit of the process's control groups: cgroup v2's memory.max with its swap
// allowance, or v1's limit (with memsw where there is one), of its group and every group above.
TEST(FailurePaths, MemoryLimitOfTheControlGroupsFromTheProcessGroupUp) {
    const TempDir dir;
    const std::string root = dir.path("fs");
    std::filesystem::create_directories(root + "/a/b/c");
    std::filesystem::create_directories(root + "/memory/v1/g");
    std::filesystem::create_directories(root + "/memory/free");
    writeFile(root + "/a/memory.max", "1000000\n");
    writeFile(root + "/a/b/memory.max", "max\n");
    writeFile(root + "/a/b/c/memory.max", "400000\n");
    writeFile(root + "/a/b/c/memory.swap.max", "100000\n");
    writeFile(root + "/memory/v1/memory.limit_in_bytes", "3000000\n");
    writeFile(root + "/memory/v1/g/memory.limit_in_bytes", "9223372036854771712\n");  // none
    writeFile(root + "/memory/free/memory.limit_in_bytes", "9223372036854771712\n");
    const std::uint64_t none = UINT64_MAX;
    struct Case {
        const char* self;
        std::uint64_t limit;
    };
    const Case cases[] = {
        {"0::/a/b\n", 1000000},   // the parent's
        {"0::/a/b/c\n", 500000},  // its own, with swap
        {"0::/\n", none},
        {"0::/elsewhere\n", none},
        {"4:memory:/v1/g\n0::/\n", 3000000},  // cgroup v1, the parent's
        {"4:memory:/free\n", none},
        {"3:cpu,cpuacct:/v1/g\n", none},  // not the memory controller
        {"garbage", none},
    };
    for (const Case& c : cases) EXPECT_EQ(gmf::cgroupMemoryLimit(c.self, root.c_str()), c.limit) << c.self;
}
#endif

TEST(FailurePaths, APathThatCannotBeOpenedIsReportedNotThrown) {
    // Not UTF-8: on Windows such a name cannot become a wide path at all.
    const std::string path = TempDir().path("\xff\xfe-not-utf8.gmf");
    std::string data, error;
    EXPECT_FALSE(gmf::readWholeFile(path, data, error));
    EXPECT_NE(error.find("cannot"), std::string::npos) << error;
    gmf::InputFile mapped;
    error.clear();
    EXPECT_FALSE(mapped.open(path, error));
    EXPECT_NE(error.find("cannot"), std::string::npos) << error;
    gmf::AtomicOutputFile out;
    error.clear();
#ifdef _WIN32
    EXPECT_FALSE(out.open(path, false, error));
    EXPECT_NE(error.find("not valid UTF-8"), std::string::npos) << error;
#else
    (void)out;
#endif
}

#ifndef _WIN32

// Runs exe with args, its output streams in one file, under an address-space limit of the
// given bytes over what the new program starts with (none when 0).
Outcome runUnderLimit(const std::string& exe, const std::vector<std::string>& args, std::size_t extra,
                      const TempDir& dir) {
    const std::string log = dir.path("log");
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        dup2(fd, 2);
        if (extra > 0) {
            // The program, its libraries and their first allocations: some tens of MB.
            rlimit as{rlim_t(64) << 20, rlim_t(64) << 20};
            as.rlim_cur = as.rlim_max = (rlim_t(64) << 20) + extra;
            setrlimit(RLIMIT_AS, &as);
        }
        std::vector<char*> argv{const_cast<char*>(exe.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), readFile(log)};
}

struct AbruptEnd {
    const char* what;
    const char* program;
    // Makes the input in dir and returns its path.
    std::function<std::string(const TempDir&)> input;
    std::size_t addressSpace;  // bytes over the program's start, 0: no limit
    const char* message;       // what the run must say
};

std::string sparseFile(const TempDir& dir, std::uintmax_t size) {
    const std::string path = dir.path("sparse.gmf");
    writeFile(path, "GMI");
    std::filesystem::resize_file(path, size);
    return path;
}

// A text whose mesh declares ten million vertices and gives none: the zeros for them (120 MB) are
// within the compiler's bound for a text padded to 8 MB by a long name, but not within the limit.
std::string missingVertices(const TempDir& dir) {
    std::string text = longMeshText(0);
    text.replace(text.find("*NODE_NAME\tLong"), 15, "*NODE_NAME\t" + std::string(8 << 20, 'n'));
    text.replace(text.find("*MESH_NUMVERTEX\t0"), 17, "*MESH_NUMVERTEX\t10000000");
    const std::string path = dir.path("missing.txt");
    writeFile(path, text);
    return path;
}

TEST(FailurePaths, EachOnceAbruptEndIsAMessageAndStatusOne) {
    const std::uintmax_t k100GB = std::uintmax_t(100) << 30;
    const AbruptEnd cases[] = {
        {"a 100 GB input", "ardune", [&](const TempDir& d) { return sparseFile(d, k100GB); }, 0,
         "the input is 100 GB; this process can have at most"},
        {"a 100 GB input", "belmire", [&](const TempDir& d) { return sparseFile(d, k100GB); }, 0,
         "the input is 100 GB; this process can have at most"},
        {"an input beyond the address-space limit", "ardune",
         [&](const TempDir& d) { return sparseFile(d, std::uintmax_t(512) << 20); }, std::size_t(256) << 20,
         "the input is 512 MB; this process can have at most"},
        {"an input beyond the address-space limit", "belmire",
         [&](const TempDir& d) { return sparseFile(d, std::uintmax_t(512) << 20); }, std::size_t(256) << 20,
         "the input is 512 MB; this process can have at most"},
        {"an allocation failure while compiling", "belmire", missingVertices, std::size_t(16) << 20,
         "Not enough memory to compile the file!"},
    };
    for (const AbruptEnd& c : cases) {
        // The sanitizer's shadow memory takes terabytes of address space: no limit fits.
        if (testing_support::kSanitized && c.addressSpace) continue;
        SCOPED_TRACE(std::string(c.program) + ": " + c.what);
        TempDir dir;
        const std::string output = dir.path("out.gmf");
        const std::string exe = std::string(c.program) == "ardune" ? GMF_ARDUNE_EXE : GMF_BELMIRE_EXE;
        std::vector<std::string> args{c.input(dir), output};
        if (exe == GMF_BELMIRE_EXE) args.insert(args.begin(), "--yes");
        Outcome o = runUnderLimit(exe, args, c.addressSpace, dir);
        EXPECT_EQ(o.status, 1) << o.messages;
        EXPECT_NE(o.messages.find(c.message), std::string::npos) << o.messages;
        EXPECT_FALSE(fileExists(output));
    }
}

// Runs exe with its output streams on a pseudo-terminal; returns what the terminal received.
std::string runOnTerminal(const std::string& exe, const std::vector<std::string>& args) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return "";
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(master);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        std::vector<char*> argv{const_cast<char*>(exe.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    close(slave);
    std::string seen;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once the program has ended and the terminal is closed
        seen.append(buffer, std::size_t(n));
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    return seen;
}

TEST(ControlBytes, ModelDataIsEscapedOnATerminalAndUnchangedInAPipe) {
    const std::string hostile = "\x1b]0;owned\x07\x1b[2J";
    const std::string shown = "\\x1b]0;owned\\x07\\x1b[2J";
    TempDir dir;
    // ardune's progress line names the object; belmire's question echoes the unknown keyword.
    std::string text = exampleText("geometry");
    text.replace(text.find("*NODE_NAME\tBase"), 15, "*NODE_NAME\t" + hostile);
    testing_support::CompileRun compiled = compileText(text, {}, true);
    ASSERT_EQ(compiled.status, 0);
    writeFile(dir.path("hostile.bin"), compiled.binary);
    std::string unknown = exampleText("geometry");
    unknown.replace(unknown.find("*BACKFACE_CULL"), 14, "*BOGUS" + hostile);
    writeFile(dir.path("unknown.txt"), unknown);

    struct Case {
        const char* exe;
        std::vector<std::string> args;
    };
    for (const Case& c : {Case{GMF_ARDUNE_EXE, {dir.path("hostile.bin"), dir.path("out")}},
                          Case{GMF_BELMIRE_EXE, {"--no", dir.path("unknown.txt"), dir.path("out.bin")}}}) {
        SCOPED_TRACE(c.exe);
        std::string terminal = runOnTerminal(c.exe, c.args);
        EXPECT_NE(terminal.find(shown), std::string::npos) << terminal;
        EXPECT_EQ(terminal.find('\x1b'), std::string::npos) << terminal;
        EXPECT_EQ(terminal.find('\x07'), std::string::npos);

        testing_support::ProcessResult piped = runProcess(c.exe, c.args);
        EXPECT_NE((piped.out + piped.err).find(hostile), std::string::npos) << piped.out << piped.err;
        EXPECT_EQ((piped.out + piped.err).find(shown), std::string::npos);
    }
}

#endif

TEST(ControlBytes, WhatIsEscaped) {
    struct Row {
        std::string in, out;
    };
    const Row rows[] = {
        {"plain\ttab\nline", "plain\ttab\nline"},
        {"\x1b[2J", "\\x1b[2J"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"\r\x07\x7f", "\\x0d\\x07\\x7f"},
        {"caf\xc3\xa9 \xd0\xbc\xd0\xbe\xd0\xb4", "caf\xc3\xa9 \xd0\xbc\xd0\xbe\xd0\xb4"},  // UTF-8 stays
        {"\xc2\x9b"
         "31m",
         "\\xc2\\x9b31m"},         // C1 CSI in UTF-8
        {"\xc2\xa0", "\xc2\xa0"},  // a no-break space
    };
    for (const Row& r : rows) EXPECT_EQ(gmf::escapeControlBytes(r.in), r.out) << r.in;
}

}  // namespace
