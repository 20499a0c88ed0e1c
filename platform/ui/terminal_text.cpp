#include "platform/ui/terminal_text.h"

#include <algorithm>

#ifdef _WIN32
#include <io.h>
#include "common/windows_headers.h"

#include "platform/io/utf8_path.h"
#define GMF_ISATTY _isatty
#define GMF_FILENO _fileno
#else
#include <sys/stat.h>
#include <unistd.h>
#define GMF_ISATTY isatty
#define GMF_FILENO fileno
#endif

namespace gmf {
namespace {

bool isControl(unsigned char c) {
    return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F;
}

// C2 80 to C2 9F: the C1 controls (0x9B is a CSI) in UTF-8.
bool isC1At(std::string_view text, std::size_t i) {
    return static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size() &&
           static_cast<unsigned char>(text[i + 1]) >= 0x80 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

void appendEscaped(std::string& out, unsigned char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 15];
}

}  // namespace

bool isTerminal(std::FILE* stream) {
    return GMF_ISATTY(GMF_FILENO(stream)) != 0;
}

std::string escapeControlBytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (isControl(c)) {
            appendEscaped(out, c);
        } else if (isC1At(text, i)) {
            appendEscaped(out, c);
            appendEscaped(out, static_cast<unsigned char>(text[++i]));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool outputAndErrorShareConsole() {
#ifdef _WIN32
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) &&
           GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode);
#else
    struct stat out {
    }, err{};
    return isatty(STDOUT_FILENO) && isatty(STDERR_FILENO) && fstat(STDOUT_FILENO, &out) == 0 &&
           fstat(STDERR_FILENO, &err) == 0 && out.st_rdev == err.st_rdev;
#endif
}

bool writeToConsole(std::FILE* stream, std::string_view text) {
    if (!isTerminal(stream)) return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    std::string shown = escapeControlBytes(text);
#ifdef _WIN32
    // A console takes UTF-16 whatever its code page: the C run-time's writes would show the
    // UTF-8 bytes of a name outside ASCII as other characters.
    HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(GMF_FILENO(stream)));
    DWORD mode = 0;
    if (console != INVALID_HANDLE_VALUE && GetConsoleMode(console, &mode)) {
        std::fflush(stream);
        const std::wstring wide = toWide(shown);
        std::size_t done = 0;
        while (done < wide.size()) {
            DWORD written = 0;
            const DWORD part = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
            if (!WriteConsoleW(console, wide.data() + done, part, &written, nullptr) || written == 0)
                return false;
            done += written;
        }
        return true;
    }
#endif
    return std::fwrite(shown.data(), 1, shown.size(), stream) == shown.size();
}

}  // namespace gmf
