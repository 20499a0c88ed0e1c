// Output files as the user left them: replacing keeps the mode, the owner and the links; a file
// the user may not write is refused before anything is converted; no input is ever destroyed;
// "-" is standard input or output; every failure reaches standard error.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/model_generator.h"
#include "tests/support/run.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#endif

namespace {

namespace fs = std::filesystem;
using testing_support::binaryFile;
using testing_support::Bytes;
using testing_support::fileExists;
using testing_support::readFile;
using testing_support::readTextFile;
using testing_support::runProcess;
using testing_support::sceneChunk;
using testing_support::TempDir;
using testing_support::writeFile;

const std::string kArdune = GMF_ARDUNE_EXE;
const std::string kBelmire = GMF_BELMIRE_EXE;

const std::string& kText = testing_support::kMinimalText;

// A whole model: a scene and an empty object list.
std::string binaryModel() {
    return binaryFile().append(sceneChunk()).chunk(gmf::ChunkType::OBJECT_LIST, Bytes().i32(0)).data;
}

std::set<std::string> namesIn(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

#ifndef _WIN32

// The text ardune makes of binaryModel(), as the file holds it.
std::string expectedText() {
    TempDir dir;
    writeFile(dir.path("in.gmf"), binaryModel());
    EXPECT_EQ(runProcess(kArdune, {"--quiet", dir.path("in.gmf"), dir.path("out.txt")}).status, 0);
    return readFile(dir.path("out.txt"));
}

bool runningAsRoot() {
    return geteuid() == 0;
}

// Runs the program as an ordinary user: root may write every file, and the refusals are about
// what the user may do. An ordinary user runs it as they are.
testing_support::ProcessResult runAsUser(const std::string& exe, std::vector<std::string> args) {
    if (!runningAsRoot()) return runProcess(exe, args);
    args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", exe});
    return runProcess("/usr/bin/setpriv", args);
}

mode_t modeOf(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st.st_mode;
}

struct ReplacementCase {
    const char* name;
    // Prepares dir and returns the output path to give.
    std::function<std::string(TempDir&)> setup;
    bool asUser;  // run as an ordinary user
    int status;
    const char* message;  // on standard error; empty: none
    // The checks of the files afterwards: the text (expected) is what a success writes.
    std::function<void(TempDir&, const std::string& expected)> check;
};

TEST(Replacement, KeepsWhatTheUserSetOnTheTarget) {
    const std::string expected = expectedText();
    const ReplacementCase cases[] = {
        {"mode kept",
         [](TempDir& d) {
             writeFile(d.path("out.txt"), "old");
             chmod(d.path("out.txt").c_str(), 0600);
             return d.path("out.txt");
         },
         false, 0, "",
         [](TempDir& d, const std::string& text) {
             EXPECT_EQ(readFile(d.path("out.txt")), text);
             EXPECT_EQ(modeOf(d.path("out.txt")) & 07777, 0600u);
             EXPECT_EQ(namesIn(d.root()), (std::set<std::string>{"in.gmf", "out.txt"}));
         }},
        {"new file takes the umask's mode", [](TempDir& d) { return d.path("new.txt"); }, false, 0, "",
         [](TempDir& d, const std::string& text) {
             EXPECT_EQ(readFile(d.path("new.txt")), text);
             mode_t mask = umask(0);
             umask(mask);
             EXPECT_EQ(modeOf(d.path("new.txt")) & 07777, 0666u & ~mask);
         }},
        {"symlink followed",
         [](TempDir& d) {
             fs::create_directory(d.path("game"));
             writeFile(d.path("game/real.txt"), "old");
             fs::create_symlink("game/real.txt", d.path("link.txt"));
             return d.path("link.txt");
         },
         false, 0, "",
         [](TempDir& d, const std::string& text) {
             EXPECT_TRUE(fs::is_symlink(d.path("link.txt")));
             EXPECT_EQ(readFile(d.path("game/real.txt")), text);
             EXPECT_EQ(namesIn(d.path("game")), std::set<std::string>{"real.txt"});
             EXPECT_EQ(namesIn(d.root()), (std::set<std::string>{"in.gmf", "game", "link.txt"}));
         }},
        {"hard links kept",
         [](TempDir& d) {
             writeFile(d.path("out.txt"), "old");
             fs::create_hard_link(d.path("out.txt"), d.path("alias.txt"));
             return d.path("out.txt");
         },
         false, 0, "",
         [](TempDir& d, const std::string& text) {
             EXPECT_EQ(readFile(d.path("out.txt")), text);
             EXPECT_EQ(readFile(d.path("alias.txt")), text);
             EXPECT_EQ(fs::hard_link_count(d.path("out.txt")), 2u);
             EXPECT_EQ(namesIn(d.root()), (std::set<std::string>{"in.gmf", "out.txt", "alias.txt"}));
         }},
        {"read-only refused",
         [](TempDir& d) {
             writeFile(d.path("out.txt"), "old");
             chmod(d.path("out.txt").c_str(), 0444);
             return d.path("out.txt");
         },
         true, 1, "cannot write ",
         [](TempDir& d, const std::string&) {
             EXPECT_EQ(readFile(d.path("out.txt")), "old");
             EXPECT_EQ(namesIn(d.root()), (std::set<std::string>{"in.gmf", "out.txt"}));
         }},
        {"writable file in a folder the user cannot write",
         [](TempDir& d) {
             fs::create_directory(d.path("locked"));
             writeFile(d.path("locked/out.txt"), "old");
             chmod(d.path("locked/out.txt").c_str(), 0666);
             chmod(d.path("locked").c_str(), 0555);
             return d.path("locked/out.txt");
         },
         true, 0, "",
         [](TempDir& d, const std::string& text) {
             EXPECT_EQ(readFile(d.path("locked/out.txt")), text);
             EXPECT_EQ(namesIn(d.path("locked")), std::set<std::string>{"out.txt"});
             chmod(d.path("locked").c_str(), 0755);
         }},
        {"new file in a folder the user cannot write",
         [](TempDir& d) {
             fs::create_directory(d.path("locked"));
             chmod(d.path("locked").c_str(), 0555);
             return d.path("locked/out.txt");
         },
         true, 1, "cannot create ",
         [](TempDir& d, const std::string&) {
             EXPECT_TRUE(namesIn(d.path("locked")).empty());
             chmod(d.path("locked").c_str(), 0755);
         }},
        {"directory as output",
         [](TempDir& d) {
             fs::create_directory(d.path("folder"));
             return d.path("folder");
         },
         false, 1, "it is a folder",
         [](TempDir& d, const std::string&) { EXPECT_TRUE(namesIn(d.path("folder")).empty()); }},
        {"missing parent folder", [](TempDir& d) { return d.path("nowhere/out.txt"); }, false, 1,
         "does not exist",
         [](TempDir& d, const std::string&) {
             EXPECT_EQ(namesIn(d.root()), std::set<std::string>{"in.gmf"});
         }},
    };
    for (const ReplacementCase& c : cases) {
        TempDir dir;
        fs::permissions(dir.root(), fs::perms::all);  // the ordinary user works in it too
        writeFile(dir.path("in.gmf"), binaryModel());
        std::string output = c.setup(dir);
        std::vector<std::string> args = {dir.path("in.gmf"), output};
        auto r = c.asUser ? runAsUser(kArdune, args) : runProcess(kArdune, args);
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
        if (*c.message) {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << "\n" << r.err;
            // The path the user gave, and nothing converted before the refusal.
            EXPECT_NE(r.err.find(output), std::string::npos) << c.name << "\n" << r.err;
            EXPECT_EQ(r.out.find("Decompiling"), std::string::npos) << c.name;
        }
        c.check(dir, expected);
    }
}

// A device is written where it is, and a failed write gives the system's reason.
TEST(Replacement, FullDeviceGivesTheSystemsReason) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    TempDir dir;
    writeFile(dir.path("in.gmf"), binaryModel());
    auto r = runProcess(kArdune, {dir.path("in.gmf"), "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write /dev/full: No space left on device"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Decompiled sucessfully!"), std::string::npos);
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST(Replacement, OwnerAndGroupKeptWherePermitted) {
    if (!runningAsRoot()) GTEST_SKIP() << "only root may give a file to another owner";
    TempDir dir;
    writeFile(dir.path("in.gmf"), binaryModel());
    writeFile(dir.path("out.txt"), "old");
    ASSERT_EQ(chown(dir.path("out.txt").c_str(), 1234, 4321), 0);
    chmod(dir.path("out.txt").c_str(), 0640);
    auto r = runProcess(kArdune, {dir.path("in.gmf"), dir.path("out.txt")});
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st {};
    stat(dir.path("out.txt").c_str(), &st);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 4321u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A large model: one mesh of many faces, so that a conversion takes a while.
std::string largeBinaryModel() {
    namespace gen = testing_support::gen;
    return gen::writeModel(gen::generateModel(7, gen::singleMeshOptions(400000)));
}

// The names in dir that are not one of keep.
std::set<std::string> strayNames(const std::string& dir, const std::set<std::string>& keep) {
    std::set<std::string> stray;
    for (const std::string& name : namesIn(dir))
        if (!keep.count(name)) stray.insert(name);
    return stray;
}

// Also on a memory file system with threads enough, where the output is written through mappings.
void interruptedConversionLeavesNoTemporaryFile(const TempDir& dir, const std::string& jobs) {
    writeFile(dir.path("in.gmf"), largeBinaryModel());
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        writeFile(dir.path("out.txt"), "old");
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            execl(kArdune.c_str(), kArdune.c_str(), "--quiet", "-j", jobs.c_str(), dir.path("in.gmf").c_str(),
                  dir.path("out.txt").c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Waits until the temporary file holds part of the text, then interrupts the conversion.
        bool started = false;
        for (int i = 0; i < 100000 && !started; ++i) {
            for (const std::string& name : strayNames(dir.root(), {"in.gmf", "out.txt"})) {
                std::error_code ec;
                started = started || fs::file_size(dir.path(name), ec) > 0;
            }
            if (!started) std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        EXPECT_TRUE(started) << "no temporary file with text in it was seen";
        kill(child, sig);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << sig << ": the conversion ended before it";
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_EQ(strayNames(dir.root(), {"in.gmf", "out.txt"}), std::set<std::string>{}) << "signal " << sig;
        EXPECT_EQ(readFile(dir.path("out.txt")), "old");
    }
}

TEST(Signals, InterruptedConversionLeavesNoTemporaryFile) {
    {
        SCOPED_TRACE("the temporary folder, one thread");
        interruptedConversionLeavesNoTemporaryFile(TempDir(), "1");
    }
    if (!testing_support::memoryFileSystem().empty()) {
        SCOPED_TRACE("a memory file system, eight threads");
        interruptedConversionLeavesNoTemporaryFile(TempDir(testing_support::memoryFileSystem()), "8");
    }
}

// On a memory file system with threads enough, ardune writes its text through mappings, block by
// block side by side: the same bytes as one thread's writes in order, and belmire compiles the
// same binary from it there as from the other on disk.
TEST(MemoryFileSystem, ManyThreadsWriteWhatOneWrites) {
    if (testing_support::memoryFileSystem().empty()) GTEST_SKIP() << "no memory file system";
    TempDir disk, memory(testing_support::memoryFileSystem());
    writeFile(disk.path("in.gmf"), largeBinaryModel());
    ASSERT_EQ(runProcess(kArdune, {"--quiet", "-j", "1", disk.path("in.gmf"), disk.path("one.txt")}).status,
              0);
    ASSERT_EQ(
        runProcess(kArdune, {"--quiet", "-j", "8", disk.path("in.gmf"), memory.path("many.txt")}).status, 0);
    const std::string text = readFile(disk.path("one.txt"));
    ASSERT_GT(text.size(), std::size_t(64) << 20);  // past the first mapping's window
    EXPECT_TRUE(readFile(memory.path("many.txt")) == text);
    ASSERT_EQ(runProcess(kBelmire, {"--quiet", "-j", "1", disk.path("one.txt"), disk.path("one.gmf")}).status,
              0);
    ASSERT_EQ(
        runProcess(kBelmire, {"--quiet", "-j", "8", memory.path("many.txt"), memory.path("many.gmf")}).status,
        0);
    EXPECT_TRUE(readFile(memory.path("many.gmf")) == readFile(disk.path("one.gmf")));
    EXPECT_EQ(namesIn(memory.root()), (std::set<std::string>{"many.gmf", "many.txt"}));
}

// A closed pipe on standard output neither ends the run nor loses the output file.
TEST(Signals, ClosedPipeOnStandardOutputIsHarmless) {
    TempDir dir;
    writeFile(dir.path("in.gmf"), binaryModel());
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);  // no reader: the first write to standard output fails
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(ends[1], 1);
        dup2(open("/dev/null", O_WRONLY), 2);
        execl(kArdune.c_str(), kArdune.c_str(), dir.path("in.gmf").c_str(), dir.path("out.txt").c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ends[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readFile(dir.path("out.txt")), expectedText());
}

#endif  // !_WIN32

TEST(Replacement, ReadOnlyTargetRefusedOnEveryPlatform) {
#ifndef _WIN32
    if (geteuid() == 0) GTEST_SKIP() << "root may write a read-only file; the table runs it as a user";
#endif
    TempDir dir;
    writeFile(dir.path("in.gmf"), binaryModel());
    writeFile(dir.path("out.txt"), "old");
    // On Windows this sets the read-only attribute.
    fs::permissions(dir.path("out.txt"),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    auto r = runProcess(kArdune, {dir.path("in.gmf"), dir.path("out.txt")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write " + dir.path("out.txt")), std::string::npos) << r.err;
    fs::permissions(dir.path("out.txt"), fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(readFile(dir.path("out.txt")), "old");
}

// No input is destroyed: the input itself, through any path or link, is never the output, and
// a model file of the form the program reads is replaced only with --force.
TEST(Refusals, InputsAndModelFilesOfTheOtherForm) {
    TempDir dir;
    writeFile(dir.path("model.gmf"), binaryModel());
    writeFile(dir.path("text.gmf"), kText);
    fs::create_directory(dir.path("sub"));
    std::vector<std::string> sameFile = {dir.path("model.gmf"), dir.path("sub/../model.gmf")};
#ifndef _WIN32
    fs::create_symlink(dir.path("model.gmf"), dir.path("link.gmf"));
    fs::create_hard_link(dir.path("model.gmf"), dir.path("hard.gmf"));
    sameFile.push_back(dir.path("link.gmf"));
    sameFile.push_back(dir.path("hard.gmf"));
#endif
    for (const std::string& output : sameFile) {
        for (bool force : {false, true}) {
            std::vector<std::string> args = {dir.path("model.gmf"), output};
            if (force) args.insert(args.begin(), "--force");
            auto r = runProcess(kArdune, args);
            EXPECT_EQ(r.status, 1) << output;
            EXPECT_NE(r.err.find("is the input file itself"), std::string::npos) << r.err;
            EXPECT_EQ(readFile(dir.path("model.gmf")), binaryModel());
        }
    }

    // ardune over a binary model, belmire over a text model.
    struct Case {
        const std::string& exe;
        std::string input, output;
        std::string outputBefore;
        const char* why;
    };
    writeFile(dir.path("other.gmf"), binaryModel());
    writeFile(dir.path("other-text.gmf"), "\n  " + kText);
    // A text saved by a Windows editor begins with the UTF-8 byte-order mark.
    const std::string withMark = "\xEF\xBB\xBF" + kText;
    writeFile(dir.path("marked-text.gmf"), withMark);
    const Case cases[] = {
        {kArdune, dir.path("model.gmf"), dir.path("other.gmf"), binaryModel(), "binary GMF model file"},
        {kBelmire, dir.path("text.gmf"), dir.path("other-text.gmf"), "\n  " + kText, "ASCII GMF model file"},
        {kBelmire, dir.path("text.gmf"), dir.path("marked-text.gmf"), withMark, "ASCII GMF model file"},
    };
    for (const Case& c : cases) {
        auto refused = runProcess(c.exe, {c.input, c.output});
        EXPECT_EQ(refused.status, 1) << c.exe;
        EXPECT_NE(refused.err.find(c.why), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
        EXPECT_EQ(readFile(c.output), c.outputBefore);
        EXPECT_EQ(namesIn(dir.root()).count("sub"), 1u);

        auto forced = runProcess(c.exe, {"--force", c.input, c.output});
        EXPECT_EQ(forced.status, 0) << forced.err;
        EXPECT_NE(readFile(c.output), c.outputBefore);
    }
    // The other form is no reason to refuse: text over text, binary over binary.
    EXPECT_EQ(runProcess(kArdune, {dir.path("model.gmf"), dir.path("text.gmf")}).status, 0);
    writeFile(dir.path("text.gmf"), kText);
    EXPECT_EQ(runProcess(kBelmire, {dir.path("text.gmf"), dir.path("model.gmf")}).status, 0);
}

TEST(Streams, DashIsStandardInputAndOutput) {
    TempDir dir;
    writeFile(dir.path("in.gmf"), binaryModel());
    writeFile(dir.path("in.txt"), kText);
    ASSERT_EQ(runProcess(kArdune, {"-q", dir.path("in.gmf"), dir.path("ref.txt")}).status, 0);
    ASSERT_EQ(runProcess(kBelmire, {"-q", dir.path("in.txt"), dir.path("ref.bin")}).status, 0);

    // The text alone on standard output; progress lines and boxes on standard error.
    auto toOut = runProcess(kArdune, {dir.path("in.gmf"), "-"});
    EXPECT_EQ(toOut.status, 0) << toOut.err;
    EXPECT_EQ(toOut.out, readTextFile(dir.path("ref.txt")));
    EXPECT_NE(toOut.err.find("Decompiling SCENE x..."), std::string::npos) << toOut.err;

    auto fromIn = runProcess(kArdune, {"-", dir.path("from-stdin.txt")}, binaryModel());
    EXPECT_EQ(fromIn.status, 0) << fromIn.err;
    EXPECT_EQ(readFile(dir.path("from-stdin.txt")), readFile(dir.path("ref.txt")));

    auto both = runProcess(kBelmire, {"-q", "-", dir.path("from-stdin.bin")}, kText);
    EXPECT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(both.err, "");
    EXPECT_EQ(readFile(dir.path("from-stdin.bin")), readFile(dir.path("ref.bin")));

    // The binary on standard output, byte for byte; the run's capture reads it back as text,
    // so it is compared the same way.
    auto binaryOut = runProcess(kBelmire, {dir.path("in.txt"), "-"});
    EXPECT_EQ(binaryOut.status, 0) << binaryOut.err;
    EXPECT_EQ(binaryOut.out.size(), readFile(dir.path("ref.bin")).size());
    EXPECT_EQ(binaryOut.out, readFile(dir.path("ref.bin")));

    // A failure with the text on standard output: nothing there but what was converted.
    auto bad = runProcess(kArdune, {"-", "-"}, "XYZ");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(bad.err.find("This is not a valid binary GMF file!"), std::string::npos) << bad.err;
}

// Each failure gives exit status 1 and a message on standard error, whatever else goes to
// standard output; --quiet leaves the failures and nothing else.
TEST(Streams, EveryFailureReachesStandardError) {
    TempDir dir;
    std::string questioned = kText;
    questioned.replace(questioned.find("*SCENE_LASTFRAME"), 16, "*SCENE_LASTFRAMX");
    struct Case {
        const std::string& exe;
        std::string input;
        std::vector<std::string> flags;
        const char* message;
    };
    const Case cases[] = {
        {kArdune, "XYZ", {}, "This is not a valid binary GMF file!"},
        {kArdune, binaryModel().substr(0, 30), {}, "Unexpected end of file at byte"},
        {kArdune,
         binaryFile().append(testing_support::modelTypeChunk(16)).data,
         {},
         "Unknown Model Type: 16"},
        {kArdune, binaryFile().u32(99).u32(9).u32(0).data, {}, "Unknown Object Type"},
        {kBelmire, "NOT A MODEL\n", {}, "readHeader(): GMA header not found!"},
        {kBelmire, "GMA\n*GABRIEL_ASCIIEXPORT\t1\n*MODEL_TYPE\tOther\n", {}, "is not \"Basic Model\""},
        {kBelmire, questioned, {"--no"}, "Compilation unsuccessful!"},
        {kBelmire, questioned, {}, "no terminal"},
        {kBelmire, kText.substr(0, kText.size() - 1), {}, "Unexpected end of file"},
    };
    for (const Case& c : cases) {
        for (bool quiet : {false, true}) {
            writeFile(dir.path("in.gmf"), c.input);
            std::vector<std::string> args = c.flags;
            if (quiet) args.push_back("--quiet");
            args.push_back(dir.path("in.gmf"));
            args.push_back(dir.path("out.gmf"));
            auto r = runProcess(c.exe, args);
            EXPECT_EQ(r.status, 1) << c.message;
            EXPECT_NE(r.err.find(c.message), std::string::npos) << c.message << "\n" << r.err;
            EXPECT_FALSE(fileExists(dir.path("out.gmf"))) << c.message;
        }
    }
    // Missing input, output in a missing folder.
    for (const std::string& exe : {kArdune, kBelmire}) {
        auto missing = runProcess(exe, {dir.path("nope.gmf"), dir.path("out.gmf")});
        EXPECT_EQ(missing.status, 1);
        EXPECT_NE(missing.err.find(dir.path("nope.gmf")), std::string::npos) << missing.err;
        auto nowhere = runProcess(exe, {dir.path("in.gmf"), dir.path("no/out.gmf")});
        EXPECT_EQ(nowhere.status, 1);
        EXPECT_NE(nowhere.err.find(dir.path("no/out.gmf")), std::string::npos) << nowhere.err;
    }

    // Success under --quiet: nothing at all.
    writeFile(dir.path("in.gmf"), binaryModel());
    writeFile(dir.path("in.txt"), kText);
    for (auto [exe, input] :
         {std::pair{kArdune, dir.path("in.gmf")}, std::pair{kBelmire, dir.path("in.txt")}}) {
        auto r = runProcess(exe, {"--quiet", input, input + ".out"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace
