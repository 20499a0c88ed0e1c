#include "tests/support/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "ardune/decompiler.h"
#include "ardune/views.h"
#include "platform/io/utf8_path.h"
#include "tests/support/bytes.h"

#ifdef _WIN32
#include <process.h>

#include "platform/win32/ui_win32.h"
#define GMF_GETPID _getpid
#else
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif
#define GMF_GETPID getpid
#endif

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

DecompileRun decompileBytes(std::string_view binary, bool exactFloats) {
    DecompileRun run;
    ardune::TextWriter out([&](std::string_view s) { run.text.append(s); });
    out.setExactFloats(exactFloats);
    ardune::TextWriter console([&](std::string_view s) { run.console.append(s); });
    ardune::TextNotes notes;
    run.status = ardune::decompileModel(binary, out, console, run.ui, false, {}, nullptr, nullptr, &notes);
    run.endsEarly = notes.endsEarly;
    out.flush();
    console.flush();
    return run;
}

std::string glbOf(std::string_view binary, bool localPositions) {
    std::string glb, console;
    ScriptedUi ui;
    ardune::TextWriter out([&](std::string_view s) { console.append(s); });
    gltf::GltfOptions options;
    options.localPositions = localPositions;
    EXPECT_EQ(ardune::convertToGlb(binary, options, glb, out, ui), 0) << console;
    return glb;
}

CompileRun compileText(std::string_view text, std::deque<bool> answers, bool defaultAnswer) {
    CompileRun run;
    run.ui.answers = std::move(answers);
    run.ui.defaultAnswer = defaultAnswer;
    belmire::WarningSink warnings{false, [&](std::string_view lines) {
                                      run.warnings.append(lines);
                                      run.warningList.emplace_back(lines);
                                  }};
    run.status = belmire::compileModel(
        text, run.ui, run.console,
        [&](const std::string& binary) {
            run.binary = binary;
            return std::optional<std::string>();
        },
        "<input>", &warnings);
    run.warningCount = warnings.count;
    return run;
}

Fragment::Fragment(std::string_view t, std::deque<bool> answers, int indentDepth)
    : text(t),
      ui({}, std::move(answers)),
      c{belmire::LineReader(text), belmire::ChunkWriter(), ui, {}, indentDepth, true, 0} {}

namespace {

// Paths are UTF-8 strings, converted where the file system takes them.
std::filesystem::path toPath(const std::string& utf8) {
    return gmf::pathOf(utf8);
}

#ifdef _WIN32

// One argument as CommandLineToArgvW and the C run-time split it again: quoted, with the
// backslashes before a quote (and before the closing quote) doubled.
void appendQuoted(std::wstring& out, const std::wstring& arg) {
    out.push_back(L'"');
    std::size_t backslashes = 0;
    for (wchar_t ch : arg) {
        if (ch == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(ch == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(ch);
    }
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
}

HANDLE openInherited(const std::string& path, bool write) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(gmf::toWide(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ,
                       &inherit, write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Standard output and error are text streams: CR LF there is the line end "\n".
std::string textLines(std::string text) {
    std::string lines;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        lines.push_back(text[i]);
    }
    return lines;
}

int runAndWait(const std::string& exe, const std::vector<std::string>& args, const TempDir& dir) {
    std::wstring command;
    appendQuoted(command, gmf::toWide(exe));
    for (const std::string& a : args) {
        command.push_back(L' ');
        appendQuoted(command, gmf::toWide(a));
    }
    HANDLE in = openInherited(dir.path("stdin"), false);
    HANDLE out = openInherited(dir.path("stdout"), true);
    HANDLE err = openInherited(dir.path("stderr"), true);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    BOOL started = FALSE;
    DWORD startError = 0;
    if (in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE) {
        // Under wine on a busy machine a start now and then fails with an internal error (1359)
        // and succeeds when tried again; a start that cannot work fails every time.
        for (int attempt = 0; attempt < 5 && !started; ++attempt) {
            if (attempt > 0) Sleep(200 * attempt);
            started = CreateProcessW(gmf::toWide(exe).c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                     nullptr, nullptr, &startup, &process);
            if (!started) startError = GetLastError();
        }
    } else {
        startError = GetLastError();
    }
    for (HANDLE h : {in, out, err})
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (!started) {
        ADD_FAILURE() << "cannot start " << exe << ": error " << startError;
        return -1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    bool known = GetExitCodeProcess(process.hProcess, &code) != 0;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return known ? static_cast<int>(code) : -1;
}

#else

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

std::string textLines(std::string text) {
    return text;
}

int runAndWait(const std::string& exe, const std::vector<std::string>& args, const TempDir& dir) {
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
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

#endif

}  // namespace

ProcessResult runProcess(const std::string& exe, const std::vector<std::string>& args,
                         std::string_view stdinText) {
    TempDir dir;
    writeFile(dir.path("stdin"), stdinText);
    ProcessResult result;
    result.status = runAndWait(exe, args, dir);
    result.out = textLines(readFile(dir.path("stdout")));
    result.err = textLines(readFile(dir.path("stderr")));
    return result;
}

TempDir::TempDir() : TempDir(std::string()) {}

TempDir::TempDir(const std::string& folder) {
    static std::atomic<int> counter{0};
    auto base = folder.empty() ? std::filesystem::temp_directory_path() : toPath(folder);
    for (;;) {
        auto candidate =
            base / ("gmf-test-" + std::to_string(GMF_GETPID()) + "-" + std::to_string(counter++));
        if (std::filesystem::create_directory(candidate)) {
            root_ = gmf::utf8Of(candidate);
            break;
        }
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(toPath(root_), ec);
}

std::string memoryFileSystem() {
#ifdef __linux__
    struct statfs fs {};
    if (statfs("/dev/shm", &fs) == 0 && fs.f_type == 0x01021994 && access("/dev/shm", W_OK) == 0)
        return "/dev/shm";
#endif
    return {};
}

std::string TempDir::path(std::string_view name) const {
    return nativeSlashes(root_ + "/" + std::string(name));
}

std::string nativeSlashes(std::string path) {
#ifdef _WIN32
    std::replace(path.begin(), path.end(), '/', '\\');
#endif
    return path;
}

std::string readFile(const std::string& path) {
    std::ifstream in(toPath(path), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string readTextFile(const std::string& path) {
    return textLines(readFile(path));
}

void writeFile(const std::string& path, std::string_view data) {
    std::ofstream out(toPath(path), std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

bool fileExists(const std::string& path) {
    return std::filesystem::exists(toPath(path));
}

std::map<std::string, std::string> fileTree(const std::string& root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> files;
    if (!fs::exists(toPath(root))) return files;
    for (const auto& e : fs::recursive_directory_iterator(toPath(root)))
        if (e.is_regular_file())
            files[e.path().lexically_relative(toPath(root)).generic_string()] = readFile(e.path().string());
    return files;
}

}  // namespace testing_support
