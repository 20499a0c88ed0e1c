// The programs at a terminal (a pseudo-terminal): a large input's progress bar on standard error,
// cleared so that it leaves nothing in the lines around it, and nothing of it when standard error
// is a file or with --quiet; questions of a batch asked and answered at the terminal, their
// answers taking effect, with no result line or bar drawn into the question's line.
#include <gtest/gtest.h>

#ifdef GMF_HAVE_FORKPTY

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "tests/support/model_generator.h"
#include "tests/support/run.h"

namespace {

using testing_support::readFile;
using testing_support::runProcess;
using testing_support::TempDir;
using testing_support::writeFile;

const std::string kArdune = GMF_ARDUNE_EXE;
const std::string kBelmire = GMF_BELMIRE_EXE;

// A program on a pseudo-terminal: standard input, output and error are the terminal (standard
// error a file when errFile is given). What it writes is read as it comes.
class TerminalRun {
public:
    TerminalRun(const std::string& exe, const std::vector<std::string>& args,
                const std::string& errFile = "") {
        std::vector<std::string> argv = {exe};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> pointers;
        for (std::string& a : argv) pointers.push_back(a.data());
        pointers.push_back(nullptr);
        winsize size{};
        size.ws_row = 50;
        size.ws_col = 250;  // wide enough that no line wraps
        child_ = forkpty(&terminal_, nullptr, nullptr, &size);
        if (child_ == 0) {
            if (!errFile.empty()) {
                int fd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (fd < 0 || dup2(fd, 2) < 0) _exit(126);
            }
            execv(exe.c_str(), pointers.data());
            _exit(127);
        }
    }
    TerminalRun(const TerminalRun&) = delete;
    TerminalRun& operator=(const TerminalRun&) = delete;
    ~TerminalRun() {
        if (child_ > 0 && !reaped_) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
        if (terminal_ >= 0) close(terminal_);
    }
    bool started() const { return child_ > 0; }

    // Reads until text has come (true), or the program's end or five minutes have passed (false).
    bool waitFor(std::string_view text) {
        auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (output_.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > until || !readSome(100)) return false;
        }
        return true;
    }
    // Typed at the terminal.
    void type(std::string_view text) {
        EXPECT_EQ(write(terminal_, text.data(), text.size()), ssize_t(text.size()));
    }
    // Reads to the end; the exit status (-1: not a normal exit).
    int finish() {
        while (readSome(1000)) {
        }
        int status = 0;
        if (waitpid(child_, &status, 0) != child_) return -1;
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string& output() const { return output_; }

private:
    // false once the program has closed the terminal.
    bool readSome(int milliseconds) {
        pollfd p{terminal_, POLLIN, 0};
        int ready = poll(&p, 1, milliseconds);
        if (ready < 0) return errno == EINTR;
        if (ready == 0) return true;
        char buffer[4096];
        ssize_t n = read(terminal_, buffer, sizeof buffer);
        if (n <= 0) return n < 0 && errno == EINTR;
        output_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    int terminal_ = -1;
    pid_t child_ = -1;
    bool reaped_ = false;
    std::string output_;
};

// The lines a terminal shows once text has been written to it: "\r" goes back to the start of the
// line, "\n" down to the next, anything else is written over what stands there. Blanks at the
// ends of lines, and empty lines at the end, are not shown.
std::vector<std::string> screen(std::string_view text) {
    std::vector<std::string> lines(1);
    std::size_t row = 0, column = 0;
    for (char c : text) {
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            if (++row == lines.size()) lines.emplace_back();
        } else {
            std::string& line = lines[row];
            if (line.size() <= column) line.resize(column + 1, ' ');
            line[column++] = c;
        }
    }
    for (std::string& line : lines)
        while (!line.empty() && line.back() == ' ') line.pop_back();
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// The lines of a question about the place line:column of file, as a terminal that shows both
// standard output and standard error shows it: the place, its source line and the caret, then
// the question once, and what each answer does before the prompt.
std::vector<std::string> questionAt(const std::string& file, int line, const std::string& question,
                                    const std::string& answered) {
    std::string source = readFile(file);
    for (int l = 1; l < line; ++l) source.erase(0, source.find('\n') + 1);
    source = source.substr(0, source.find('\n'));
    const std::string indent = source.substr(0, source.find_first_not_of('\t'));
    std::vector<std::string> lines = {
        file + ":" + std::to_string(line) + ":" + std::to_string(indent.size() + 1) + ":", source,
        indent + "^"};
    for (std::size_t at = 0; at <= question.size();) {
        std::size_t end = question.find('\n', at);
        if (end == std::string::npos) end = question.size();
        lines.push_back(question.substr(at, end - at));
        at = end + 1;
    }
    lines.push_back(
        "Yes: compile the line as read, what is missing as zeros; No: stop, and leave the output as it was "
        "[y/n] " +
        answered);
    return lines;
}

// The lines of a program's streams, one after the other.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// What the bar's line has in it, and nothing else.
bool hasBar(const std::string& text) {
    return text.find(" MB, ") != std::string::npos && text.find(" elapsed") != std::string::npos;
}

// Files over the size from which a single input shows a bar: a binary model of some 59 MB, one
// mesh of 400,000 faces, its text (some 250 MB) and the binary belmire makes of it; the text with a
// questioned keyword near its end; a small text with a questioned keyword at its start. Made once for all the
// tests here.
class TerminalTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        namespace gen = testing_support::gen;
        // A model that warns of nothing: no parent to name, no material to refer to.
        gen::Model big = gen::generateModel(7, gen::singleMeshOptions(400000));
        auto& object = std::get<gen::GeomObject>(big.objects.objects.at(0));
        object.parent.reset();
        object.mesh.materialRef = 0;
        writeFile(path("big.gmf"), gen::writeModel(big));
        ASSERT_EQ(runProcess(kArdune, {"--quiet", path("big.gmf"), path("big.txt")}).status, 0);
        ASSERT_EQ(runProcess(kBelmire, {"--quiet", path("big.txt"), path("big-back.gmf")}).status, 0);
        std::string text = readFile(path("big.txt"));
        std::size_t at = text.rfind("*BACKFACE_CULL");
        ASSERT_NE(at, std::string::npos);
        writeFile(path("big-questioned.txt"), text.replace(at, 14, "*BACKFACE_CULX"));
        std::string small = testing_support::kMinimalText;
        writeFile(path("questioned.txt"),
                  small.replace(small.find("*SCENE_LASTFRAME"), 16, "*SCENE_LASTFRAMX"));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string path(const std::string& name) { return dir_->path(name); }

    static TempDir* dir_;
};
TempDir* TerminalTest::dir_ = nullptr;

// Each program on its large input: the bar comes, and the screen at the end shows the program's
// own lines just as they are without a terminal; the output is the same. With standard error a
// file, or with --quiet, no bar anywhere; a small input has none either.
TEST_F(TerminalTest, LargeInputShowsABarThatLeavesNoTrace) {
    struct Case {
        const std::string& exe;
        std::string input, output;
    };
    const Case cases[] = {{kArdune, path("big.gmf"), path("out.txt")},
                          {kBelmire, path("big.txt"), path("out.gmf")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exe);
        auto plain = runProcess(c.exe, {c.input, c.output});
        ASSERT_EQ(plain.status, 0) << plain.err;
        EXPECT_FALSE(hasBar(plain.err));
        const std::string expected = readFile(c.output);
        std::vector<std::string> lines = linesOf(plain.out);
        for (const std::string& line : linesOf(plain.err)) lines.push_back(line);

        {
            TerminalRun run(c.exe, {c.input, c.output});
            ASSERT_TRUE(run.started());
            EXPECT_EQ(run.finish(), 0);
            EXPECT_TRUE(hasBar(run.output())) << run.output();
            EXPECT_EQ(screen(run.output()), lines) << run.output();
            EXPECT_TRUE(readFile(c.output) == expected);
        }
        {
            TerminalRun run(c.exe, {c.input, c.output}, path("err.txt"));
            ASSERT_TRUE(run.started());
            EXPECT_EQ(run.finish(), 0);
            EXPECT_FALSE(hasBar(run.output()));
            EXPECT_EQ(screen(run.output()), linesOf(plain.out));
            EXPECT_EQ(readFile(path("err.txt")), plain.err);
        }
        {
            TerminalRun run(c.exe, {"--quiet", c.input, c.output});
            ASSERT_TRUE(run.started());
            EXPECT_EQ(run.finish(), 0);
            EXPECT_FALSE(hasBar(run.output())) << run.output();
        }
    }
    TerminalRun small(kBelmire, {path("questioned.txt"), path("small.gmf"), "--yes"});
    ASSERT_TRUE(small.started());
    EXPECT_EQ(small.finish(), 0);
    EXPECT_FALSE(hasBar(small.output())) << small.output();
}

// A question in the middle of a large input: the bar is off the question's lines while it waits,
// and the answer takes effect.
TEST_F(TerminalTest, QuestionDuringALargeInputKeepsItsLines) {
    for (const char* answer : {"y", "n"}) {
        SCOPED_TRACE(answer);
        std::remove(path("q-out.gmf").c_str());
        TerminalRun run(kBelmire, {path("big-questioned.txt"), path("q-out.gmf")});
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.waitFor("[y/n] ")) << run.output();
        // Time for a redraw, were one to come into the question's line.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        run.type(std::string(answer) + "\n");
        if (*answer == 'y') {
            // The value after the unknown keyword is asked about next.
            ASSERT_TRUE(
                run.waitFor("Unknown mesh parameter 1! Ignore and continue?\r\nYes: compile the line as "
                            "read, what is missing "
                            "as zeros; No: stop, and leave the output as it was [y/n] "))
                << run.output();
            run.type("y\n");
        }
        int status = run.finish();
        EXPECT_TRUE(hasBar(run.output().substr(0, run.output().find("Unknown mesh parameter"))))
            << run.output();
        std::vector<std::string> lines = screen(run.output());
        const std::string question =
            "An error has occured!: Unknown mesh parameter *BACKFACE_CULX! Ignore and continue?";
        EXPECT_EQ(std::count(lines.begin(), lines.end(), question), 1) << run.output();
        for (const std::string& line : lines) EXPECT_FALSE(hasBar(line)) << line;
        if (*answer == 'y') {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(lines.back(), "Compiling successful! :): The file has been compiled successfully!");
            EXPECT_EQ(readFile(path("q-out.gmf")).substr(0, 3), "GMI");
        } else {
            EXPECT_EQ(status, 1);
            EXPECT_FALSE(testing_support::fileExists(path("q-out.gmf")));
        }
    }
}

// A batch of a large good text and a small questioned one, two at a time, with no --yes or --no:
// the question is asked at the terminal; the large file is done while it waits, and its result
// line waits too, so that nothing comes into the question's line. Yes writes the file, No fails
// it and leaves its output as it was.
TEST_F(TerminalTest, BatchQuestionAskedAtTheTerminal) {
    const std::string want = readFile(path("big-back.gmf"));
    struct Case {
        const char* answer;
        int status;
        const char* qResult;
        const char* counts;
    };
    const Case cases[] = {
        {"y", 0, ": ok", "2 converted, 0 failed"},
        {"n", 1,
         ":8:2: readInt(): Expected *SCENE_LASTFRAME, but found *SCENE_LASTFRAMX instead! Ignore and "
         "continue? "
         "(answered No)",
         "1 converted, 1 failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        const std::string out = path(std::string("batch-") + c.answer);
        std::filesystem::create_directories(out);
        writeFile(out + "/questioned.txt", "previous");
        TerminalRun run(kBelmire, {"-j", "2", "-o", out, path("big.txt"), path("questioned.txt")});
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.waitFor("[y/n] ")) << run.output();
        // The large file's conversion ends meanwhile.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        run.type(std::string(c.answer) + "\n");
        EXPECT_EQ(run.finish(), c.status);

        std::vector<std::string> lines = screen(run.output());
        // The question at its place in the file, as a single run asks it.
        const std::vector<std::string> question = questionAt(
            path("questioned.txt"), 8,
            "An error has occured!: readInt(): Expected *SCENE_LASTFRAME, but found *SCENE_LASTFRAMX "
            "instead!\n Ignore and continue?",
            c.answer);
        std::string qLine = (*c.answer == 'y' ? "" : "belmire: ") + path("questioned.txt") + c.qResult;
        std::vector<std::string> expected = question;
        expected.push_back(path("big.txt") + ": ok");
        for (const std::string& line : linesOf(qLine)) expected.push_back(line);
        expected.push_back(c.counts);
        EXPECT_EQ(lines, expected) << run.output();
        EXPECT_NE(run.output().find("1/2 files"), std::string::npos) << "no bar was drawn";

        EXPECT_TRUE(readFile(out + "/big.txt") == want);
        if (*c.answer == 'y')
            EXPECT_EQ(readFile(out + "/questioned.txt").substr(0, 3), "GMI");
        else
            EXPECT_EQ(readFile(out + "/questioned.txt"), "previous");
    }
}

// The same with --info: the large file's summary, done while the question waits, is printed
// once it is answered and not into the question's line; no bar is left in any line.
TEST_F(TerminalTest, SummaryBatchQuestionAskedAtTheTerminal) {
    TerminalRun run(kBelmire, {"--info", "-j", "2", path("big.txt"), path("questioned.txt")});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitFor("[y/n] ")) << run.output();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    run.type("y\n");
    EXPECT_EQ(run.finish(), 0);
    std::vector<std::string> lines = screen(run.output());
    const std::vector<std::string> question =
        questionAt(path("questioned.txt"), 8,
                   "An error has occured!: readInt(): Expected *SCENE_LASTFRAME, but found *SCENE_LASTFRAMX "
                   "instead!\n Ignore "
                   "and continue?",
                   "y");
    ASSERT_GE(lines.size(), question.size() + 2) << run.output();
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + question.size()), question);
    EXPECT_EQ(lines[question.size()], "File " + path("big.txt"));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "File " + path("questioned.txt")), 1) << run.output();
    EXPECT_EQ(lines.back(), "2 summarised, 0 failed");
    for (const std::string& line : lines) EXPECT_FALSE(hasBar(line)) << line;
}

// Where standard output and standard error are one terminal, a problem is shown once: its place
// with the source line and the caret, then the message and the plain line under it; a failure
// that standard output said is not said again. Standard error in a file keeps the place's line
// with the message on it, as compilers write it for the tools that read them.
TEST(TerminalText, AProblemIsShownOnceWhereOutputAndErrorShareTheTerminal) {
    TempDir dir;
    std::string text = readFile(std::string(GMF_EXAMPLES_DIR) + "/geometry.gmf");
    text.replace(text.find("*TM_ROW0 1.000000"), 17, "*TM_ROW0 2,75");
    const std::string in = dir.path("comma.gmf");
    writeFile(in, text);
    const std::string message = "closeBracket(): Expected closing bracket, found ,75 instead!";
    TerminalRun run(kBelmire, {in, dir.path("out.gmf")});
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.finish(), 1);
    std::vector<std::string> lines = screen(run.output());
    const auto located = std::find(lines.begin(), lines.end(), in + ":28:14:");
    ASSERT_NE(located, lines.end()) << run.output();
    ASSERT_GE(lines.end() - located, 5);
    EXPECT_EQ(located[1], "\t\t\t*TM_ROW0 2,75\t0.000000\t0.000000");
    EXPECT_EQ(located[2], "\t\t\t          ^");
    EXPECT_EQ(located[3], "readTM: " + message);
    EXPECT_EQ(located[4], "numbers take a dot, not a comma: write 2.75 for 2,75");
    std::size_t shown = 0;
    for (std::size_t at = run.output().find(message); at != std::string::npos;
         at = run.output().find(message, at + 1))
        ++shown;
    EXPECT_EQ(shown, 1u) << run.output();

    // Standard error in a file: the place's line carries the message, as it always did.
    TerminalRun logged(kBelmire, {in, dir.path("out.gmf")}, dir.path("err.txt"));
    ASSERT_TRUE(logged.started());
    EXPECT_EQ(logged.finish(), 1);
    const std::string err = readFile(dir.path("err.txt"));
    EXPECT_NE(err.find(in + ":28:14: " + message + "\n"), std::string::npos) << err;
    EXPECT_NE(err.find("\nreadTM: " + message + "\n"), std::string::npos) << err;

    // A failure that standard output says: once, without the "belmire: ..." line after it.
    const std::string binary = dir.path("binary.gmf");
    writeFile(binary, testing_support::compileText(text.replace(text.find("2,75"), 4, "2.75")).binary);
    TerminalRun header(kBelmire, {binary, dir.path("out.gmf")});
    ASSERT_TRUE(header.started());
    EXPECT_EQ(header.finish(), 1);
    EXPECT_EQ(screen(header.output()),
              (std::vector<std::string>{"readHeader(): GMA header not found!",
                                        "this is a binary GMF file: decompile it with ardune"}))
        << header.output();
}

// The questions about the text as a whole say what their answers do, as the questions about a
// line do: Yes and No here keep or drop other things than a line's values.
TEST(TerminalText, QuestionsAboutTheWholeTextSayWhatTheirAnswersDo) {
    struct Case {
        const char* what;
        std::string text;
        int questionsBefore;  // answered Yes first (a mesh's lists counted away)
        std::string question;
        std::string answers;
        const char* answer;
        int status;
    };
    const std::string sample = readFile(std::string(GMF_EXAMPLES_DIR) + "/geometry.gmf");
    std::string countedAway = sample;
    const std::string faces = "\t\t\t*MESH_NUMFACES\t2\n";
    countedAway.insert(countedAway.find(faces) + faces.size(), "\t\t\t*MESH_NUMTVERTEX\t3\n");
    const Case cases[] = {
        {"an output that cannot be read back", countedAway, 2, "Keep it anyway?",
         "Yes: keep the compiled model, which ardune cannot read; No: stop, and leave the output as it was",
         "n", 1},
        {"text after the model's end", sample + "\n*GEOMOBJECT\n", 0,
         "Text after the end of the model! Ignore and continue?",
         "Yes: leave out the text after the model's end; No: stop, and leave the output as it was", "y", 0},
    };
    TempDir dir;
    const std::string in = dir.path("asked.gmf"), out = dir.path("out.gmf");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(in, c.text);
        writeFile(out, "before\n");
        TerminalRun run(kBelmire, {in, out});
        ASSERT_TRUE(run.started());
        for (int i = 0; i < c.questionsBefore; ++i) {
            ASSERT_TRUE(run.waitFor("[y/n] ")) << run.output();
            run.type("y\n");
            ASSERT_TRUE(run.waitFor("y\r\n")) << run.output();
        }
        ASSERT_TRUE(run.waitFor(c.question)) << run.output();
        ASSERT_TRUE(run.waitFor("[y/n] ")) << run.output();
        run.type(std::string(c.answer) + "\n");
        EXPECT_EQ(run.finish(), c.status);
        const std::vector<std::string> lines = screen(run.output());
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.answers + " [y/n] " + c.answer), lines.end())
            << run.output();
        EXPECT_EQ(readFile(out) == "before\n", c.status != 0);
    }
}

// A model's names and the names of its files reach the terminal in every line a run prints:
// the batch's result lines and its refused plan, the summaries of --info for one file and for
// many, and the lines of each file of such a batch. Their control bytes are shown escaped, so
// nothing in them retitles, clears or recolours the terminal.
TEST(TerminalText, HostileNamesAreEscapedInEveryLine) {
    const std::string hostile = "\x1b]0;owned\x07\x1b[2J";
    const std::string shown = "\\x1b]0;owned\\x07\\x1b[2J";
    TempDir dir;
    std::string text = readFile(std::string(GMF_EXAMPLES_DIR) + "/geometry.gmf");
    text.replace(text.find("*NODE_NAME\tBase"), 15, "*NODE_NAME\t" + hostile);
    testing_support::CompileRun compiled = testing_support::compileText(text, {}, true);
    ASSERT_EQ(compiled.status, 0);
    std::filesystem::create_directories(dir.path("in/a"));
    std::filesystem::create_directories(dir.path("in/b"));
    const std::string model = dir.path("in/a/" + hostile + ".gmf");
    const std::string broken = dir.path("in/b/" + hostile + "broken.gmf");
    const std::string textModel = dir.path("in/" + hostile + ".txt");
    writeFile(model, compiled.binary);
    writeFile(dir.path("in/b/" + hostile + ".gmf"), compiled.binary);
    writeFile(broken, "not a model");
    writeFile(textModel, text);
    struct Case {
        const char* what;
        const std::string& exe;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"a batch's result lines", kArdune, {"-o", dir.path("out"), model, broken}},
        {"a refused plan", kArdune, {"-o", dir.path("out2"), model, dir.path("in/b/" + hostile + ".gmf")}},
        {"one summary", kArdune, {"--info", model}},
        {"one summary of a text", kBelmire, {"--info", "--yes", textModel}},
        {"a batch of summaries", kArdune, {"--info", model, broken}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TerminalRun run(c.exe, c.args);
        ASSERT_TRUE(run.started());
        run.finish();
        EXPECT_NE(run.output().find(shown), std::string::npos) << run.output();
        EXPECT_EQ(run.output().find('\x1b'), std::string::npos) << run.output();
        EXPECT_EQ(run.output().find('\x07'), std::string::npos) << run.output();
    }
}

// An allocation that fails on the thread of a large input's bar, or on any other thread of the
// conversion, ends the run with a message and status 0 or 1, never by std::terminate, and
// leaves no temporary file.
TEST_F(TerminalTest, AnAllocationFailureOnAThreadEndsTheRunCleanly) {
    for (int n = 0; n < 60; ++n) {
        SCOPED_TRACE("the allocation " + std::to_string(n) + " off the main thread");
        TempDir out;
        TerminalRun run(GMF_ALLOC_FAIL_RUNNER_EXE,
                        {"thread:" + std::to_string(n), "ardune", path("big.gmf"), out.path("out.txt")});
        ASSERT_TRUE(run.started());
        const int status = run.finish();
        EXPECT_TRUE(status == 0 || status == 1) << status << "\n" << run.output();
        for (const auto& entry : std::filesystem::directory_iterator(out.root()))
            EXPECT_EQ(entry.path().filename().string(), "out.txt") << "left behind";
    }
}

}  // namespace

#endif  // GMF_HAVE_FORKPTY
