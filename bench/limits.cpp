/*
 * Times number formatting and parsing on their own, in memory, and runs whole programs to measure
 * their time and memory. Numbers are first gathered from a text into separate int and float arrays
 * plus a list of kinds that keeps their order; the timed part then writes them all to a buffer and
 * reads them back, several times over, and reports medians. Separately, a command can be run under
 * /usr/bin/time, whose report file is read back for peak memory and CPU time.
 */
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "ardune/number_format.h"
#include "belmire/number_parse.h"
#include "bench/bench.h"

namespace gmf_bench {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Whether token is an integer as "%i" writes it ("-12"), or a float as "%f" writes it ("-1.500000").
bool kindOf(std::string_view token, Numbers::Kind& kind) {
    // token must not be empty, as token[0] is read unchecked; forEachToken passes on no empty
    // tokens.
    std::size_t i = token[0] == '-' ? 1 : 0;
    const std::size_t digits = i;
    while (i < token.size() && isDigit(token[i])) ++i;
    // Without a digit after the sign, "-" or "abc", it is no number. From here on kind may be set
    // even when the result is false, so callers must look at the result first.
    if (i == digits) return false;
    kind = Numbers::Int;
    if (i == token.size()) return true;
    if (token[i] != '.') return false;
    const std::size_t fraction = ++i;
    while (i < token.size() && isDigit(token[i])) ++i;
    kind = Numbers::Float;
    // At least one digit must follow the point and nothing may follow the digits: "1." fails the
    // first test, "1.5e3" stops at the 'e' and fails the second.
    return i > fraction && i == token.size();
}

// Calls visit with each run of characters between separators, as a view into text that is valid no
// longer than text is. "f 1/2//3" gives f, 1, 2, 3 when slashes split, and f, 1/2//3 when they
// don't.
template <class Visit>
void forEachToken(std::string_view text, bool slashSplits, Visit visit) {
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (isBlank(text[i]) || (slashSplits && text[i] == '/'))) ++i;
        std::size_t start = i;
        while (i < text.size() && !isBlank(text[i]) && !(slashSplits && text[i] == '/')) ++i;
        // Separators at the end of the text leave start at text.size(), and this test keeps that
        // from becoming an empty token.
        if (i > start) visit(text.substr(start, i - start));
    }
}

// Takes a copy, so the caller's order survives the sort. An even count gives the upper of the two
// middle values: {1, 2, 3, 4} gives 3.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Writes the numbers, each followed by a tab, from out on; returns the end.
char* formatAll(const Numbers& numbers, char* out) {
    // Two cursors move independently, and kinds says which one is next: Int, Float, Int takes
    // ints[0], floats[0], ints[1]. Nothing checks for room at out, so the caller must provide it.
    const std::int32_t* ints = numbers.ints.data();
    const float* floats = numbers.floats.data();
    for (Numbers::Kind kind : numbers.kinds) {
        out = kind == Numbers::Int ? ardune::formatInt(out, *ints++) : ardune::formatFloatF(out, *floats++);
        *out++ = '\t';
    }
    return out;
}

// Reads them back; returns a sum of what was read, so that nothing is left out.
double parseAll(const Numbers& numbers, std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    double sum = 0;
    for (Numbers::Kind kind : numbers.kinds) {
        std::string_view rest(p, static_cast<std::size_t>(end - p));
        if (kind == Numbers::Int) {
            std::int32_t v;
            // The parser's return value is used as the number of characters read, and the 1 steps
            // over the tab that formatAll put after the number. Kinds and text must therefore come
            // from the same numbers.
            p += belmire::parseInt(rest, v) + 1;
            sum += v;
        } else {
            float v;
            p += belmire::parseFloat(rest, v) + 1;
            sum += v;
        }
    }
    return sum;
}

}  // namespace

// Keeps the tokens that kindOf accepts, in text order, and passes over the rest. Slashes don't
// split here, so "1/2" is dropped whole.
Numbers collectNumbers(std::string_view text) {
    Numbers numbers;
    forEachToken(text, false, [&](std::string_view token) {
        Numbers::Kind kind;
        if (!kindOf(token, kind)) return;
        numbers.kinds.push_back(kind);
        if (kind == Numbers::Int) {
            std::int32_t v = 0;
            belmire::parseInt(token, v);
            numbers.ints.push_back(v);
        } else {
            float v = 0;
            belmire::parseFloat(token, v);
            numbers.floats.push_back(v);
        }
    });
    return numbers;
}

// Looser than collectNumbers: a token counts if it begins like a number, after an optional sign
// and point, and its tail is not looked at. "v 1.0 -.5 3/4/5" counts 5.
std::uint64_t countObjNumbers(std::string_view text) {
    std::uint64_t count = 0;
    forEachToken(text, true, [&](std::string_view t) {
        std::size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
        if (i < t.size() && t[i] == '.') ++i;
        if (i < t.size() && isDigit(t[i])) ++count;
    });
    return count;
}

// Returns the median seconds for formatting and for parsing all the numbers, and the length of the
// text with its tabs. With runs at 0 both medians are 0.
LimitTimes measureLimits(const Numbers& numbers, int runs) {
    // The text once, to size the buffer; the timed runs then write into memory already touched.
    std::size_t bound = 0;
    // The longest 32-bit integer, "-2147483648", has 11 characters, so 13 leaves room for the tab
    // as well.
    for (Numbers::Kind kind : numbers.kinds) bound += kind == Numbers::Int ? 13 : ardune::kMaxNumberChars;
    // 64 a number is enough for "%f" output: the largest negative float takes 47 characters, and
    // the tab makes 48.
    bound = std::min<std::size_t>(bound, numbers.size() * 64);
    std::string buffer(bound + ardune::kMaxNumberChars, '\0');
    const std::size_t length = static_cast<std::size_t>(formatAll(numbers, buffer.data()) - buffer.data());
    // A copy of its own, so the parser's input is not the buffer that the timed formatting writes
    // over.
    const std::string text = buffer.substr(0, length);
    std::vector<double> formatRuns, parseRuns;
    double check = 0;
    for (int r = 0; r < runs; ++r) {
        auto start = std::chrono::steady_clock::now();
        char* end = formatAll(numbers, buffer.data());
        formatRuns.push_back(secondsSince(start));
        // The same numbers must give the same length in every run; otherwise the times would not
        // describe the same work.
        if (static_cast<std::size_t>(end - buffer.data()) != length) throw std::logic_error("format differs");
        start = std::chrono::steady_clock::now();
        check += parseAll(numbers, text);
        parseRuns.push_back(secondsSince(start));
    }
    // NaN is the one value unequal to itself. Using check here also gives the parsed sums an
    // effect, so that the compiler cannot discard the parsing.
    if (check != check) std::fputs("(NaN among the numbers)\n", stderr);
    return {median(formatRuns), median(parseRuns), length};
}

// Runs the command to its end, with stdin empty and both output streams in logPath. The wall time
// includes the start of /usr/bin/time; peak memory and CPU time come from its report.
RunResult runProcess(const std::vector<std::string>& command, const std::string& logPath) {
    // The peak memory comes from /usr/bin/time, which forks the program from its own small
    // process: a child forked from this one starts with this one's pages in its peak.
    const std::string memoryPath = logPath + ".rss";
    // With -o the report goes to a file of its own and does not mix with the program's stderr in
    // the log.
    std::vector<std::string> argv = {"/usr/bin/time", "-f", "%M %U %S", "-o", memoryPath};
    argv.insert(argv.end(), command.begin(), command.end());
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // _exit, unlike exit, does not flush the stdio buffers copied from the parent, which would
        // put their contents out twice.
        if (in < 0 || log < 0) _exit(127);
        dup2(in, 0);
        dup2(log, 1);
        dup2(log, 2);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) throw std::runtime_error("waitpid failed");
    RunResult result;
    result.seconds = secondsSince(start);
    // Death by a signal is reported the way shells do it: signal 9 becomes 137. A status of 127
    // can also come from the child above, when an open or the exec failed.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::string report;
    if (readFile(memoryPath, report)) {
        // The last line is "%M %U %S" (KiB, seconds); a line before it says the command failed.
        std::size_t end = report.find_last_not_of("\n");
        std::size_t begin = report.find_last_of('\n', end);
        begin = begin == std::string::npos ? 0 : begin + 1;
        // For "Command exited with non-zero status 1\n5120 0.10 0.02\n", end is at the final '2'
        // and begin just after the first newline, so last is "5120 0.10 0.02": 5242880 bytes and
        // 0.12 s. An empty report gives an empty string, and so zeros.
        const std::string last = report.substr(begin, end == std::string::npos ? 0 : end + 1 - begin);
        char* next = nullptr;
        // strtoull leaves next after the first number, and the strtod calls carry on from there,
        // which ties them to the order in the format string.
        result.peakBytes = std::strtoull(last.c_str(), &next, 10) * 1024;
        const double user = std::strtod(next, &next);
        result.cpuSeconds = user + std::strtod(next, nullptr);
    }
    return result;
}

// False means that the file could not be opened. A read that comes up short still returns true,
// with data cut to what was read.
bool readFile(const std::string& path, std::string& data) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    data.assign(fileSize(path), '\0');
    std::size_t n = std::fread(data.data(), 1, data.size(), f);
    std::fclose(f);
    data.resize(n);
    return true;
}

// The error_code overload does not throw; a missing file gives 0, just as an empty one does.
std::uint64_t fileSize(const std::string& path) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
}

}  // namespace gmf_bench
