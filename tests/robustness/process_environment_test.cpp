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

// A binary model whose text is some megabytes.
std::string largeBinary() {
    namespace gen = testing_support::gen;
    return gen::writeModel(gen::generateModel(3, gen::singleMeshOptions(30000)));
}

// The names in a folder, but the logs spawn writes.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name != "stdout.log" && name != "stderr.log") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool hasTemporaryFile(const std::string& folder) {
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().filename().string().ends_with(".tmp")) return true;
    return false;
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

// Under a limit of file size each write past it fails as any failed write does: a message
// with the reason, status 1, no temporary file, no target.
TEST(ProcessEnvironment, AFileSizeLimitIsAFailedWriteWithItsReason) {
    TempDir dir;
    const std::string binary = largeBinary();
    writeFile(dir.path("in.bin"), binary);
    ASSERT_EQ(runProcess(kArdune, {"-q", dir.path("in.bin"), dir.path("in.txt")}).status, 0);
    struct Case {
        const std::string& exe;
        std::vector<std::string> args;
        std::string output;
    };
    const Case cases[] = {
        {kArdune, {dir.path("in.bin"), dir.path("limited.txt")}, dir.path("limited.txt")},
        {kBelmire, {"--yes", dir.path("in.txt"), dir.path("limited.bin")}, dir.path("limited.bin")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exe);
        Ended r = spawn(c.exe, c.args, dir, [] {
            rlimit limit{256 << 10, 256 << 10};
            setrlimit(RLIMIT_FSIZE, &limit);
        });
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("cannot write " + c.output + ": File too large"), std::string::npos) << r.err;
        EXPECT_FALSE(fileExists(c.output));
        EXPECT_FALSE(hasTemporaryFile(dir.root()));
    }
}

// The messages of failures that once named no reason or the wrong one.
TEST(ProcessEnvironment, FailuresSayWhy) {
    TempDir dir;
    writeFile(dir.path("in.bin"), exampleBinary("geometry"));
    writeFile(dir.path("large.bin"), largeBinary());
    writeFile(dir.path("empty.gmf"), "");
    writeFile(dir.path("not-a-folder"), "x");
    ASSERT_EQ(symlink("loop", dir.path("loop").c_str()), 0);
    writeFile(dir.path("linked.txt"), "old text\n");
    ASSERT_EQ(link(dir.path("linked.txt").c_str(), dir.path("second-name.txt").c_str()), 0);

    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::function<void()> prepare;
        std::string message;  // on standard error
    };
    const Case cases[] = {
        {"a symlink loop as output",
         {dir.path("in.bin"), dir.path("loop")},
         {},
         "cannot write " + dir.path("loop") + ": Too many levels of symbolic links"},
        {"an empty input",
         {dir.path("empty.gmf"), dir.path("empty.txt")},
         {},
         "ardune: This is not a valid binary GMF file! (the file is empty)"},
        {"standard output a closed pipe",
         {dir.path("large.bin"), "-"},
         [] {
             int p[2];
             if (pipe(p) != 0) _exit(126);
             dup2(p[1], 1);
             close(p[0]);
             close(p[1]);
         },
         "cannot write standard output: Broken pipe"},
        {"a temporary folder that is a file",
         {dir.path("in.bin"), dir.path("linked.txt")},
         [&] { setenv("TMPDIR", dir.path("not-a-folder").c_str(), 1); },
         "cannot write " + dir.path("linked.txt") + ": no temporary file for the output: Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ended r = spawn(kArdune, c.args, dir, c.prepare);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_TRUE(fs::is_symlink(dir.path("loop")));
    EXPECT_EQ(readFile(dir.path("second-name.txt")), "old text\n");
    EXPECT_FALSE(hasTemporaryFile(dir.root()));
}

// An output that the system's own names reach (/dev/stdout, /proc/self/fd/1) is written where
// the system opens it, a pipe included.
TEST(ProcessEnvironment, TheSystemsNamesOfStandardOutputAreWrittenThrough) {
    TempDir dir;
    writeFile(dir.path("in.bin"), exampleBinary("geometry"));
    ASSERT_EQ(runProcess(kArdune, {"-q", dir.path("in.bin"), dir.path("expected.txt")}).status, 0);
    const std::string expected = readFile(dir.path("expected.txt"));
    for (const std::string name : {"/dev/stdout", "/proc/self/fd/1"}) {
        SCOPED_TRACE(name);
        const std::string received = dir.path("received");
        Ended r = spawn(kArdune, {"-q", dir.path("in.bin"), name}, dir, [&] {
            // Standard output a pipe into a process that copies it into a file.
            int p[2];
            if (pipe(p) != 0) _exit(126);
            if (fork() == 0) {
                close(p[1]);
                int fd = open(received.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                char buffer[4096];
                ssize_t n;
                while ((n = read(p[0], buffer, sizeof buffer)) > 0)
                    if (write(fd, buffer, static_cast<std::size_t>(n)) != n) _exit(1);
                _exit(0);
            }
            close(p[0]);
            dup2(p[1], 1);
            close(p[1]);
        });
        EXPECT_EQ(r.status, 0) << r.err;
        // The copier ends when the pipe closes, as the program ends.
        for (int i = 0; i < 500 && readFile(received) != expected; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(readFile(received), expected);
    }
}

// A batch on many threads makes and removes temporary files all the while: every signal that
// ends a process by default, whenever it comes, ends it with that signal and leaves none.
TEST(ProcessEnvironment, EverySignalThatEndsTheRunRemovesItsTemporaryFiles) {
    TempDir dir;
    const std::string binary = largeBinary();
    fs::create_directory(dir.path("in"));
    for (int i = 0; i < 24; ++i) writeFile(dir.path("in/m" + std::to_string(i) + ".gmf"), binary);
    const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGXCPU};
    int runs = 0;
    for (int round = 0; round < 4; ++round) {
        for (int sig : signals) {
            SCOPED_TRACE(std::string(strsignal(sig)) + ", round " + std::to_string(round));
            const std::string out = dir.path("out");
            fs::remove_all(out);
            pid_t pid = fork();
            if (pid == 0) {
                int null = open("/dev/null", O_RDWR);
                dup2(null, 0);
                dup2(null, 1);
                dup2(null, 2);
                rlimit core{0, 0};
                setrlimit(RLIMIT_CORE, &core);
                execl(kArdune.c_str(), kArdune.c_str(), "-q", "-j", "8", "-o", out.c_str(),
                      dir.path("in").c_str(), static_cast<char*>(nullptr));
                _exit(127);
            }
            // Once the first temporary file is there, at a different moment each round.
            bool seen = false;
            for (int i = 0; i < 20000 && !seen; ++i) {
                std::error_code ec;
                seen = fs::exists(out, ec) && hasTemporaryFile(out);
                if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(3 * round));
            kill(pid, sig);
            int status = 0;
            waitpid(pid, &status, 0);
            if (!seen || WIFEXITED(status)) continue;  // it was over before the signal
            ++runs;
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
            EXPECT_FALSE(hasTemporaryFile(out));
        }
    }
    EXPECT_GT(runs, 0) << "every run ended before its signal";
}

// A target with a second name is written into its own inode: on a file system too full for the
// new text, or when the write fails half-way, both names keep the old bytes.
TEST(ProcessEnvironment, ATargetOfSeveralNamesKeepsItsBytesWhenTheCopyCannotBeDone) {
    if (geteuid() != 0) GTEST_SKIP() << "a small file system to fill needs root";
    TempDir dir;
    writeFile(dir.path("large.bin"), largeBinary());
    ASSERT_EQ(runProcess(kArdune, {"-q", dir.path("large.bin"), dir.path("large.txt")}).status, 0);
    // Room for half the text: more than the old bytes, less than the new.
    const std::uintmax_t room = fs::file_size(dir.path("large.txt")) / 2;
    ASSERT_GT(room, std::uintmax_t(3) << 20);
    const std::string mount = dir.path("small");
    fs::create_directory(mount);
    const std::string options = "size=" + std::to_string(room >> 10) + "k";
    if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, options.c_str()) != 0)
        GTEST_SKIP() << "no tmpfs to mount: " << std::strerror(errno);
    struct Unmount {
        std::string at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{mount};
    const std::string old(1 << 20, 'o');
    writeFile(mount + "/out.txt", old);
    ASSERT_EQ(link((mount + "/out.txt").c_str(), (mount + "/link.txt").c_str()), 0);
    Ended r = spawn(kArdune, {"-q", dir.path("large.bin"), mount + "/out.txt"}, dir);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(mount + "/out.txt"), old);
    EXPECT_EQ(readFile(mount + "/link.txt"), old);
    EXPECT_EQ(namesIn(mount), (std::vector<std::string>{"link.txt", "out.txt"}));
}

// What a replaced target had beside its bytes: its extended attributes and its access control
// list (kept as the attribute system.posix_acl_access).
TEST(ProcessEnvironment, ReplacingKeepsExtendedAttributesAndTheAccessList) {
    TempDir dir;
    writeFile(dir.path("in.bin"), exampleBinary("geometry"));
    const std::string target = dir.path("out.txt");
    writeFile(target, "old\n");
    chmod(target.c_str(), 0640);
    if (setxattr(target.c_str(), "user.origin", "kept", 4, 0) != 0)
        GTEST_SKIP() << "no extended attributes here: " << std::strerror(errno);
    // An access list: the owner rw, user 12345 r, the group r, the mask r, others nothing.
    struct Entry {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    const Entry entries[] = {
        {0x01, 6, ~0u}, {0x02, 4, 12345}, {0x04, 4, ~0u}, {0x10, 4, ~0u}, {0x20, 0, ~0u}};
    std::string acl(4, '\0');
    acl[0] = 2;  // the format's version
    for (const Entry& e : entries) acl.append(reinterpret_cast<const char*>(&e), sizeof e);
    const bool hasAcl = setxattr(target.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;

    Ended r = spawn(kArdune, {"-q", dir.path("in.bin"), target}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(readFile(target), "old\n");
    char value[256];
    ssize_t n = getxattr(target.c_str(), "user.origin", value, sizeof value);
    EXPECT_EQ(std::string(value, n > 0 ? std::size_t(n) : 0), "kept");
    if (hasAcl) {
        n = getxattr(target.c_str(), "system.posix_acl_access", value, sizeof value);
        EXPECT_EQ(std::string(value, n > 0 ? std::size_t(n) : 0), acl);
    }
    struct stat st {};
    stat(target.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// Which links an output follows: the user's own argument, through links of the user's own (or
// of a shared folder's owner); never a link that another user planted in a shared folder (sticky
// and writable by all, as /tmp), and never a link in a batch's output folder, whose names the
// batch made.
TEST(ProcessEnvironment, LinksAreFollowedOnlyWhereTheyAreTheUsersOwn) {
    TempDir dir;
    writeFile(dir.path("in.bin"), exampleBinary("geometry"));
    writeFile(dir.path("victim.txt"), "kept\n");
    fs::create_directories(dir.path("many"));
    writeFile(dir.path("many/m.gmf"), exampleBinary("geometry"));
    fs::create_directories(dir.path("glb"));
    ASSERT_EQ(spawn(kArdune, {"-q", "--gltf", dir.path("in.bin"), dir.path("glb/m.glb")}, dir).status, 0);
    // Every conversion of a batch: the text, the .glb and the import.
    struct Case {
        std::string program;
        std::vector<std::string> options;
        std::string input, output;
    };
    const Case cases[] = {
        {kArdune, {}, "many", "m.gmf"},
        {kArdune, {"--gltf"}, "many", "m.glb"},
        {kBelmire, {"--gltf"}, "glb", "m.gmf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output + " from " + c.input);
        fs::remove_all(dir.path("out"));
        fs::create_directories(dir.path("out"));
        ASSERT_EQ(symlink(dir.path("victim.txt").c_str(), dir.path("out/" + c.output).c_str()), 0);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-q", "-o", dir.path("out"), dir.path(c.input)});
        Ended batch = spawn(c.program, args, dir);
        EXPECT_EQ(batch.status, 1);
        EXPECT_NE(batch.err.find("cannot write " + dir.path("out/" + c.output) +
                                 ": it is a symbolic link, and a batch follows none in its output folder"),
                  std::string::npos)
            << batch.err;
        EXPECT_EQ(readFile(dir.path("victim.txt")), "kept\n");
    }

    // A shared folder; a link of our own there is followed.
    const std::string shared = dir.path("shared");
    fs::create_directory(shared);
    chmod(shared.c_str(), 01777);
    ASSERT_EQ(symlink(dir.path("mine.txt").c_str(), (shared + "/mine").c_str()), 0);
    Ended own = spawn(kArdune, {"-q", dir.path("in.bin"), shared + "/mine"}, dir);
    EXPECT_EQ(own.status, 0) << own.err;
    EXPECT_TRUE(fileExists(dir.path("mine.txt")));
    if (geteuid() != 0) GTEST_SKIP() << "a link of another user needs root to make";
    ASSERT_EQ(symlink(dir.path("victim.txt").c_str(), (shared + "/planted").c_str()), 0);
    ASSERT_EQ(lchown((shared + "/planted").c_str(), 12345, 12345), 0);
    Ended planted = spawn(kArdune, {"-q", dir.path("in.bin"), shared + "/planted"}, dir);
    EXPECT_EQ(planted.status, 1);
    EXPECT_NE(planted.err.find("cannot write " + shared + "/planted: "), std::string::npos) << planted.err;
    EXPECT_EQ(readFile(dir.path("victim.txt")), "kept\n");
    EXPECT_TRUE(fs::is_symlink(shared + "/planted"));
}

}  // namespace

#endif
