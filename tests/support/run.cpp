#include "tests/support/run.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ardune/decompiler.h"
#include "tests/support/bytes.h"

namespace testing_support {

std::string hex(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto b = static_cast<unsigned char>(bytes[i]);
        if (i) out.push_back(' ');
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

DecompileRun decompileBytes(std::string_view binary) {
    DecompileRun run;
    ardune::TextWriter out([&](std::string_view s) { run.text.append(s); });
    ardune::TextWriter console([&](std::string_view s) { run.console.append(s); });
    run.status = ardune::decompileModel(binary, out, console, run.ui, false);
    out.flush();
    console.flush();
    return run;
}

CompileRun compileText(std::string_view text, std::deque<bool> answers, bool defaultAnswer) {
    CompileRun run;
    run.ui.answers = std::move(answers);
    run.ui.defaultAnswer = defaultAnswer;
    run.status = belmire::compileModel(text, run.ui, run.console, [&](const std::string& binary) {
        run.binary = binary;
        return std::optional<std::string>();
    });
    return run;
}

Fragment::Fragment(std::string_view t, std::deque<bool> answers, int indentDepth)
    : text(t),
      ui({}, std::move(answers)),
      c{belmire::LineReader(text), belmire::ChunkWriter(), ui, {}, indentDepth, true, 0} {}

namespace {
void appendQuoted(std::string& out, const std::string& s) {
    out.push_back('\'');
    for (char ch : s) {
        if (ch == '\'')
            out.append("'\\''");
        else
            out.push_back(ch);
    }
    out.push_back('\'');
}
}  // namespace

ProcessResult runProcess(const std::string& exe, const std::vector<std::string>& args,
                         std::string_view stdinText) {
    TempDir dir;
    writeFile(dir.path("stdin"), stdinText);
    std::string command;
    appendQuoted(command, exe);
    for (const std::string& a : args) {
        command.push_back(' ');
        appendQuoted(command, a);
    }
    command.append(" <");
    appendQuoted(command, dir.path("stdin"));
    command.append(" >");
    appendQuoted(command, dir.path("stdout"));
    command.append(" 2>");
    appendQuoted(command, dir.path("stderr"));
    int raw = std::system(command.c_str());
    ProcessResult result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = readFile(dir.path("stdout"));
    result.err = readFile(dir.path("stderr"));
    return result;
}

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        auto candidate = base / ("gmf-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        if (std::filesystem::create_directory(candidate)) {
            root_ = candidate.string();
            break;
        }
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

std::string TempDir::path(std::string_view name) const {
    return root_ + "/" + std::string(name);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, std::string_view data) {
    std::ofstream out(path, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

bool fileExists(const std::string& path) {
    return std::filesystem::exists(path);
}

}  // namespace testing_support
