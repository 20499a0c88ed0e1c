// The built programs as processes: paths, the dialog stand-in on standard input, usage errors,
// exit statuses, questions without a terminal, and the output left untouched after a failure.
#include <gtest/gtest.h>

#include <filesystem>

#include "front/command_line.h"
#include "tests/support/bytes.h"
#include "tests/support/model_generator.h"
#include "tests/support/run.h"

namespace {

using testing_support::binaryFile;
using testing_support::Bytes;
using testing_support::fileExists;
using testing_support::readFile;
using testing_support::readTextFile;
using testing_support::runProcess;
using testing_support::sceneChunk;
using testing_support::TempDir;
using testing_support::writeFile;

#ifdef _WIN32
// A constant instead of #ifdef inside the tests, so the code for both platforms is compiled on
// either.
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

const std::string kArdune = GMF_ARDUNE_EXE;
const std::string kBelmire = GMF_BELMIRE_EXE;

const std::string& kMinimalText = testing_support::kMinimalText;

TEST(ArduneCommandLine, PathsFromArguments) {
    TempDir dir;
    writeFile(dir.path("in.gmf"),
              binaryFile().append(sceneChunk()).chunk(gmf::ChunkType::OBJECT_LIST, Bytes().i32(0)).data);
    auto r = runProcess(kArdune, {dir.path("in.gmf"), dir.path("out.gmf")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Decompiling GMI...\n\nDecompiling SCENE x...\n\nDecompiled sucessfully!\n");
    // A scene alone: its text lacks the model type that belmire needs.
    EXPECT_EQ(r.err,
              "Decompilation successfull!: Binary GMF decompiled sucessfully!\n"
              "ardune: warning: this text will not compile back into the same model: the file has no "
              "MODEL_TYPE chunk before its SCENE chunk, and the text form must hold one there\n");
    EXPECT_EQ(readTextFile(dir.path("out.gmf")).substr(0, 27), "GMA\n*GABRIEL_ASCIIEXPORT\t1\n");

    auto quiet = runProcess(kArdune, {"--quiet", dir.path("in.gmf"), dir.path("out2.gmf")});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(readFile(dir.path("out2.gmf")), readFile(dir.path("out.gmf")));
}

// Without a terminal to ask on (standard input is a file here), a path the command line does not
// give is a usage error, not a prompt that nobody answers. The terminal's own prompt is tested
// in-process (tests/platform/ui/terminal_prompt_test.cpp).
TEST(CommandLine, MissingPathsWithoutTerminalAreUsageErrors) {
    TempDir dir;
    writeFile(dir.path("in.gmf"), binaryFile().data);
    struct Case {
        std::vector<std::string> args;
        bool dialogsOnWindows;  // no path at all: the Windows build shows its dialogs instead
    };
    // In turn no path, an input without an output, and standard input without an output.
    const Case cases[] = {
        {{}, true},
        {{dir.path("in.gmf")}, false},
        {{"-"}, false},  // standard input is the model: it cannot answer a prompt too
    };
    for (const std::string& exe : {kArdune, kBelmire}) {
        for (const Case& c : cases) {
            if (kWindows && c.dialogsOnWindows) continue;
            // Empty input, blank answers and a usable output path. The last one matters because a
            // program that took it as its answer could create out.gmf, which is checked below.
            for (const std::string& input :
                 {std::string(), std::string("\n\n"), dir.path("out.gmf") + "\n"}) {
                auto r = runProcess(exe, c.args, input);
                EXPECT_EQ(r.status, 2) << exe << " " << c.args.size();
                EXPECT_EQ(r.out, "");
                EXPECT_NE(r.err.find("Usage: "), std::string::npos) << r.err;
                EXPECT_NE(r.err.find(" given"), std::string::npos) << r.err;
                EXPECT_EQ(r.err.find("Select "), std::string::npos) << r.err;
                EXPECT_FALSE(fileExists(dir.path("out.gmf")));
            }
        }
    }
}

TEST(CommandLine, UsageHelpAndVersion) {
    for (const std::string& exe : {kArdune, kBelmire}) {
        EXPECT_EQ(runProcess(exe, {"--bogus"}).status, 2) << exe;
        auto three = runProcess(exe, {"a", "b", "c"});
        EXPECT_EQ(three.status, 2) << exe;
        EXPECT_NE(three.err.find("-o DIR"), std::string::npos) << three.err;
        auto help = runProcess(exe, {"--help"});
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.out.find("INPUT"), std::string::npos);
        // Several paths are files dropped onto the program only where the dialogs can ask for
        // their folder; --no-dialogs or not, an unknown option stays a usage error.
        EXPECT_EQ(runProcess(exe, {"--no-dialogs", "a", "b", "c"}).status, 2) << exe;
        EXPECT_EQ(runProcess(exe, {"--no-dialogs", "a", "--bogus", "b"}).status, 2) << exe;
        for (const char* flag : {"--help", "/?"}) {
            auto shown = runProcess(exe, {flag});
            EXPECT_EQ(shown.status, 0) << flag;
            EXPECT_NE(shown.out.find("INPUT"), std::string::npos) << flag;
            EXPECT_NE(shown.out.find("--no-dialogs"), std::string::npos) << flag;
        }
        auto version = runProcess(exe, {"--version"});
        EXPECT_EQ(version.status, 0);
        EXPECT_NE(version.out.find(GMF_VERSION), std::string::npos);
        // Alone, the help and the version are answered before the parse: the same bytes as the
        // parse gives among other options.
        for (const char* flag : {"--help", "-h", "--version"}) {
            auto alone = runProcess(exe, {flag}), parsed = runProcess(exe, {"--quiet", flag});
            EXPECT_EQ(alone.status, 0) << flag;
            EXPECT_EQ(parsed.status, 0) << flag;
            EXPECT_EQ(alone.out, parsed.out) << flag;
            EXPECT_EQ(alone.err, parsed.err) << flag;
        }
    }
    EXPECT_EQ(runProcess(kBelmire, {"--yes", "--no", "a", "b"}).status, 2);
    EXPECT_EQ(runProcess(kArdune, {"--yes", "a", "b"}).status, 2);
}

// --exact-floats: ardune's text keeps every float, and belmire gives the model back with each
// of them; without it, the six-decimal text. Only ardune writes floats, so only it takes the flag.
// The help wrapped to a console's width: an option's description goes on under its first
// words, a plain line under its own indentation, a word longer than the width stays whole.
TEST(CommandLine, HelpWrapsToTheWidth) {
    const std::string help =
        "Usage: x [OPTIONS]\n"
        "  -q,--quiet        Print only failures and questions, and nothing else at all\n"
        "\n"
        "  INPUT OUTPUT (when missing, chosen in dialogs)\n"
        "Averyveryverylongwordthatdoesnotfitanywhere here\n";
    EXPECT_EQ(gmf::wrapHelp(help, 40),
              "Usage: x [OPTIONS]\n"
              "  -q,--quiet        Print only failures\n"
              "                    and questions, and\n"
              "                    nothing else at all\n"
              "\n"
              "  INPUT OUTPUT (when missing, chosen in\n"
              "  dialogs)\n"
              "Averyveryverylongwordthatdoesnotfitanywhere\n"
              "here\n");
    EXPECT_EQ(gmf::wrapHelp(help, 0), help);
    EXPECT_EQ(gmf::wrapHelp(help, 200), help);
}

// --exact-floats: ardune's text keeps every float, and belmire gives the model back with each
// of them; without it, the six-decimal text. Only ardune writes floats, so only it takes the flag.
TEST(ArduneCommandLine, ExactFloats) {
    namespace gen = testing_support::gen;
    TempDir dir;
    gen::GeneratorOptions options;
    options.anyFloatBits = true;
    options.objects = {4, 8};
    const gen::Model model = gen::generateModel(77, options);
    const std::string binary = gen::writeModel(model);
    writeFile(dir.path("in.gmf"), binary);

    auto exact =
        runProcess(kArdune, {"--quiet", "--exact-floats", dir.path("in.gmf"), dir.path("exact.gmf")});
    EXPECT_EQ(exact.status, 0) << exact.err;
    const std::string text = readTextFile(dir.path("exact.gmf"));
    // The expected text comes from the same conversion run in-process, with true asking for the
    // exact floats.
    EXPECT_EQ(text, testing_support::decompileBytes(binary, true).text);
    // Guards the test itself: if the model held no float that six decimals change, both texts
    // would be equal and the flag would go untested.
    EXPECT_NE(text, testing_support::decompileBytes(binary).text);
    // --yes answers whatever belmire may ask; without a terminal an unanswered question counts as
    // No and ends the compilation.
    auto back = runProcess(kBelmire, {"--quiet", "--yes", dir.path("exact.gmf"), dir.path("back.gmf")});
    EXPECT_EQ(back.status, 0) << back.err;
    // The reference is the normalised model written out, not the input bytes. EXPECT_TRUE with ==
    // keeps a mismatch from printing two whole binaries.
    EXPECT_TRUE(readFile(dir.path("back.gmf")) == gen::writeModel(gen::normaliseModel(model, true)));

    auto six = runProcess(kArdune, {"--quiet", dir.path("in.gmf"), dir.path("six.gmf")});
    EXPECT_EQ(six.status, 0) << six.err;
    EXPECT_EQ(readTextFile(dir.path("six.gmf")), testing_support::decompileBytes(binary).text);

    EXPECT_NE(runProcess(kArdune, {"--help"}).out.find("--exact-floats"), std::string::npos);
    EXPECT_EQ(runProcess(kBelmire, {"--help"}).out.find("--exact-floats"), std::string::npos);
    // The flag is missing from belmire's help, and using it is refused with status 2 rather than
    // ignored.
    EXPECT_EQ(runProcess(kBelmire, {"--exact-floats", dir.path("exact.gmf"), dir.path("b2.gmf")}).status, 2);
}

TEST(ArduneCommandLine, OutputUntouchedAfterAFailure) {
    TempDir dir;
    const std::string before = "previous content\n";
    struct Case {
        const char* name;
        std::string input;
    };
    // Failures at different depths: not a model, a model that ends early, and one with an unknown
    // chunk after its header.
    const Case cases[] = {
        {"bad magic", "XYZ"},
        {"truncated", binaryFile().append(sceneChunk()).data.substr(0, 30)},
        {"unknown chunk", binaryFile().u32(99).u32(9).u32(0).data},
    };
    for (const Case& c : cases) {
        writeFile(dir.path("in.gmf"), c.input);
        // Written again in each pass, so that a case cannot pass or fail on what an earlier one
        // left.
        writeFile(dir.path("out.gmf"), before);
        auto r = runProcess(kArdune, {dir.path("in.gmf"), dir.path("out.gmf")});
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(readFile(dir.path("out.gmf")), before) << c.name;
        // The same failure with no earlier output: no empty or partial file may appear.
        auto r2 = runProcess(kArdune, {dir.path("in.gmf"), dir.path("new.gmf")});
        EXPECT_FALSE(fileExists(dir.path("new.gmf"))) << c.name;
    }
    // Nothing is left behind in the directory but the files the test wrote.
    std::size_t entries = 0;
    // Adds 1 for a regular file and 0 otherwise. in.gmf and out.gmf are rewritten under the same
    // names in the three cases, so the sum stays 2; a temporary file left in the folder would make
    // it 3.
    for (auto& e : std::filesystem::directory_iterator(dir.root())) entries += e.is_regular_file();
    EXPECT_EQ(entries, 2u);
}

TEST(ArduneCommandLine, MissingInputFileIsReported) {
    TempDir dir;
    auto r = runProcess(kArdune, {dir.path("nope.gmf"), dir.path("out.gmf")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("nope.gmf"), std::string::npos);
    EXPECT_FALSE(fileExists(dir.path("out.gmf")));
}

TEST(BelmireCommandLine, CompilesAndReportsSuccess) {
    TempDir dir;
    writeFile(dir.path("in.gmf"), kMinimalText);
    auto r = runProcess(kBelmire, {dir.path("in.gmf"), dir.path("out.gmf")});
    EXPECT_EQ(r.status, 0) << r.err;
    // Unlike ardune, belmire prints no progress lines here, so standard output stays empty.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Compiling successful! :): The file has been compiled successfully!\n");
    EXPECT_EQ(readFile(dir.path("out.gmf")).substr(0, 3), "GMI");
}

TEST(BelmireCommandLine, QuestionsTakeTheirAnswerFromFlagsOrNo) {
    TempDir dir;
    std::string text = kMinimalText;
    text.replace(text.find("*SCENE_LASTFRAME"), 16, "*SCENE_LASTFRAMX");
    writeFile(dir.path("in.gmf"), text);
    const std::string before = "previous content\n";

    writeFile(dir.path("out.gmf"), before);
    auto yes = runProcess(kBelmire, {"--yes", dir.path("in.gmf"), dir.path("out.gmf")});
    EXPECT_EQ(yes.status, 0) << yes.err;
    EXPECT_NE(yes.err.find("readInt(): Expected *SCENE_LASTFRAME, but found *SCENE_LASTFRAMX instead!"),
              std::string::npos);
    // The question and the source of its answer are reported although nobody was asked.
    EXPECT_NE(yes.err.find("(from --yes)"), std::string::npos);
    EXPECT_EQ(readFile(dir.path("out.gmf")).substr(0, 3), "GMI");

    // A copy, because the two paths are appended to it below. An explicit No and no answer at all
    // must end alike, with status 1 and the old output in place.
    for (std::vector<std::string> flags : {std::vector<std::string>{"--no"}, std::vector<std::string>{}}) {
        writeFile(dir.path("out.gmf"), before);
        flags.push_back(dir.path("in.gmf"));
        flags.push_back(dir.path("out.gmf"));
        auto no = runProcess(kBelmire, flags);
        EXPECT_EQ(no.status, 1);
        EXPECT_NE(no.err.find("Compilation aborted.: Compilation unsuccessful!"), std::string::npos)
            << no.err;
        EXPECT_NE(no.err.find("Input File Dump: "), std::string::npos);
        // Two entries are the paths alone, so this is the run without --no; with the flag there
        // are three.
        if (flags.size() == 2) {
            EXPECT_NE(no.err.find("no terminal"), std::string::npos) << no.err;
        }
        EXPECT_EQ(readFile(dir.path("out.gmf")), before);
    }
}

TEST(BelmireCommandLine, BadHeaderIsReportedOnBothStreams) {
    TempDir dir;
    writeFile(dir.path("in.gmf"), "NOT A MODEL\n");
    auto bad = runProcess(kBelmire, {dir.path("in.gmf"), dir.path("out.gmf")});
    EXPECT_EQ(bad.status, 1);
    // The message appears bare on standard output and with the program's name in front on standard
    // error.
    EXPECT_EQ(bad.out, "readHeader(): GMA header not found!\n");
    EXPECT_EQ(bad.err, "belmire: readHeader(): GMA header not found!\n");
    EXPECT_FALSE(fileExists(dir.path("out.gmf")));
}

}  // namespace

namespace {

// Each program given the other's input says what the file is and which program converts it,
// and leaves no output; a text saved with a byte-order mark compiles as without one.
TEST(CommandLine, WrongDirectionSaysWhichProgramConverts) {
    TempDir dir;
    writeFile(dir.path("model.txt"), kMinimalText);
    // ASSERT, since the checks below need model.bin. The file is belmire's own output, which is
    // then fed back to it.
    ASSERT_EQ(runProcess(kBelmire, {dir.path("model.txt"), dir.path("model.bin")}).status, 0);

    auto binaryToBelmire = runProcess(kBelmire, {dir.path("model.bin"), dir.path("out.bin")});
    EXPECT_EQ(binaryToBelmire.status, 1);
    // The streams are joined because the test does not fix which one carries the message.
    EXPECT_NE((binaryToBelmire.out + binaryToBelmire.err)
                  .find("this is a binary GMF file: decompile it with ardune"),
              std::string::npos);
    EXPECT_FALSE(fileExists(dir.path("out.bin")));

    auto textToArdune = runProcess(kArdune, {dir.path("model.txt"), dir.path("out.txt")});
    EXPECT_EQ(textToArdune.status, 1);
    EXPECT_NE((textToArdune.out + textToArdune.err).find("this is a text GMF file: compile it with belmire"),
              std::string::npos);
    EXPECT_FALSE(fileExists(dir.path("out.txt")));

    // The three bytes are the UTF-8 byte-order mark.
    writeFile(dir.path("bom.txt"), "\xEF\xBB\xBF" + kMinimalText);
    // With --no a question raised by the mark would end the run with status 1, so status 0 shows
    // that none was asked.
    ASSERT_EQ(runProcess(kBelmire, {"--no", dir.path("bom.txt"), dir.path("bom.bin")}).status, 0);
    EXPECT_EQ(readFile(dir.path("bom.bin")), readFile(dir.path("model.bin")));
}

}  // namespace

namespace {

// "-" as the input is standard input, read, not mapped: the same output as from the file.
TEST(CommandLine, DashReadsStandardInput) {
    TempDir dir;
    const std::string binary = binaryFile().append(sceneChunk()).data;
    writeFile(dir.path("in.gmf"), binary);
    auto fromFile = runProcess(kArdune, {"-q", dir.path("in.gmf"), dir.path("a.gmf")});
    ASSERT_EQ(fromFile.status, 0) << fromFile.err;
    // The third argument of runProcess becomes the program's standard input.
    auto fromStdin = runProcess(kArdune, {"-q", "-", dir.path("b.gmf")}, binary);
    ASSERT_EQ(fromStdin.status, 0) << fromStdin.err;
    EXPECT_EQ(readFile(dir.path("b.gmf")), readFile(dir.path("a.gmf")));
    auto compiled = runProcess(kBelmire, {"-", dir.path("c.gmf")}, kMinimalText);
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    EXPECT_EQ(readFile(dir.path("c.gmf")).substr(0, 3), "GMI");
}

}  // namespace
