// The programs in the surroundings a careful tool meets: standard streams closed at start, a
// limit of file size, signals of every kind that end a process, inputs that are endless streams,
// a target with several names on a file system that fills, outputs behind links that the system
// resolves or refuses, and file systems that keep extended attributes. Each run ends with a
// message and the status of its kind, with no temporary file left and the target as it was.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/model_generator.h"
#include "tests/support/parallel_check.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using testing_support::compileText;
using testing_support::fileExists;
using testing_support::readFile;
using testing_support::runProcess;
using testing_support::TempDir;
using testing_support::writeFile;

const std::string kArdune = GMF_ARDUNE_EXE;
const std::string kBelmire = GMF_BELMIRE_EXE;

std::string exampleText(const std::string& name) {
    return readFile(std::string(GMF_EXAMPLES_DIR) + "/" + name + ".gmf");
}

std::string exampleBinary(const std::string& name) {
    testing_support::CompileRun run = compileText(exampleText(name), {}, true);
    EXPECT_EQ(run.status, 0) << name;
    return run.binary;
}

struct Ended {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out, err;
};

// Runs exe with args; prepare runs in the child before the program starts (closing streams,
// setting limits). Standard output and error go to files of dir unless prepare moved them.
Ended spawn(const std::string& exe, const std::vector<std::string>& args, const TempDir& dir,
            const std::function<void()>& prepare = {}) {
    const std::string out = dir.path("stdout.log"), err = dir.path("stderr.log");
    pid_t pid = fork();
    if (pid == 0) {
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        for (int fd : {in, o, e})
            if (fd > 2) close(fd);
        if (prepare) prepare();
        std::vector<char*> argv{const_cast<char*>(exe.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Ended r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = readFile(out);
    r.err = readFile(err);
    return r;
}

// A binary model of many small objects, each a progress line.
std::string manyObjectsBinary() {
    namespace gen = testing_support::gen;
    gen::GeneratorOptions options;
    options.objects = {3000, 3000};
    return gen::writeModel(gen::generateModel(5, options));
}

// With any of the standard streams closed when it starts, a program's own files never take
// their numbers: the output holds the conversion alone, and the console lines go nowhere.
TEST(ProcessEnvironment, ClosedStandardStreamsAreNeverTheOutput) {
    TempDir dir;
    writeFile(dir.path("in.bin"), manyObjectsBinary());
    ASSERT_EQ(runProcess(kArdune, {dir.path("in.bin"), dir.path("expected.txt")}).status, 0);
    writeFile(dir.path("in.txt"), readFile(dir.path("expected.txt")));
    ASSERT_EQ(runProcess(kBelmire, {"--yes", dir.path("in.txt"), dir.path("expected.bin")}).status, 0);
    struct Case {
        const char* closed;
        std::vector<int> fds;
    };
    const Case cases[] = {
        {"standard output", {1}}, {"standard error", {2}}, {"standard input", {0}}, {"all three", {0, 1, 2}}};
    for (const Case& c : cases) {
        for (const bool ardune : {true, false}) {
            SCOPED_TRACE(std::string(ardune ? "ardune" : "belmire") + ", closed: " + c.closed);
            const std::string output = dir.path(ardune ? "out.txt" : "out.bin");
            std::vector<std::string> args{dir.path(ardune ? "in.bin" : "in.txt"), output};
            if (!ardune) args.insert(args.begin(), "--yes");
            Ended r = spawn(ardune ? kArdune : kBelmire, args, dir, [&] {
                for (int fd : c.fds) close(fd);
            });
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(readFile(output), readFile(dir.path(ardune ? "expected.txt" : "expected.bin")));
            fs::remove(output);
        }
    }
    // A batch: each file's result line comes while other files are being written.
    fs::create_directory(dir.path("many"));
    for (int i = 0; i < 12; ++i)
        fs::copy_file(dir.path("in.bin"), dir.path("many/m" + std::to_string(i) + ".gmf"));
    Ended r = spawn(kArdune, {"-j", "4", "-o", dir.path("out"), dir.path("many")}, dir, [] { close(1); });
    EXPECT_EQ(r.status, 0) << r.err;
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(readFile(dir.path("out/m" + std::to_string(i) + ".gmf")) ==
                    readFile(dir.path("expected.txt")))
            << i;
}

// Inputs that are not regular files: the magic is checked before anything more is read, and a
// stream is read only as far as the memory the process can have.
TEST(ProcessEnvironment, AStreamInputIsCheckedFirstAndBounded) {
    TempDir dir;
    // /dev/zero never ends; its first bytes are not a model.
    Ended zero = spawn(kArdune, {"-q", "/dev/zero", dir.path("zero.txt")}, dir, [] {
        alarm(60);  // never read whole: without the check first, this would end by the alarm
    });
    EXPECT_EQ(zero.status, 1) << zero.err;
    EXPECT_NE(zero.err.find("This is not a valid binary GMF file!"), std::string::npos) << zero.err;
    EXPECT_FALSE(fileExists(dir.path("zero.txt")));

    // A stream that begins as a model and never ends, under a limit of address space: refused
    // once it is more than the process can have, with that reason.
    if (testing_support::kSanitized) return;  // the sanitizer's shadow memory fits under no limit
    const std::string fifo = dir.path("endless");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    pid_t feeder = fork();
    if (feeder == 0) {
        int fd = open(fifo.c_str(), O_WRONLY);
        static char block[1 << 16] = {'G', 'M', 'I'};
        if (write(fd, block, sizeof block) < 0) _exit(0);
        std::memset(block, 0, 3);
        while (write(fd, block, sizeof block) > 0) {
        }
        _exit(0);
    }
    Ended endless = spawn(kArdune, {"-q", fifo, dir.path("endless.txt")}, dir, [] {
        rlimit as{rlim_t(192) << 20, rlim_t(192) << 20};
        setrlimit(RLIMIT_AS, &as);
        alarm(60);
    });
    kill(feeder, SIGKILL);
    waitpid(feeder, nullptr, 0);
    EXPECT_EQ(endless.status, 1) << endless.err;
    EXPECT_NE(endless.err.find("cannot read " + fifo + ": the input is more than"), std::string::npos)
        << endless.err;
    EXPECT_FALSE(fileExists(dir.path("endless.txt")));
}

// A batch into a folder that cannot be made says why it could not be made.
TEST(ProcessEnvironment, ABatchSaysWhyItsFolderCannotBeMade) {
    if (geteuid() != 0) GTEST_SKIP() << "a read-only file system to write into needs root";
    TempDir dir;
    const std::string mount = dir.path("ro");
    fs::create_directories(dir.path("in/sub"));
    writeFile(dir.path("in/sub/a.gmf"), exampleBinary("geometry"));
    fs::create_directory(mount);
    if (::mount("tmpfs", mount.c_str(), "tmpfs", MS_RDONLY, "size=1m") != 0)
        GTEST_SKIP() << "no tmpfs to mount: " << std::strerror(errno);
    struct Unmount {
        std::string at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{mount};
    Ended r = spawn(kArdune, {"-q", "-o", mount, dir.path("in")}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot create the folder " + mount + "/sub: Read-only file system"),
              std::string::npos)
        << r.err;
}

}  // namespace

#endif
