#include "ardune/text_writer.h"

#include <cmath>
#include <stdexcept>

#include "ardune/number_format.h"

namespace ardune {
namespace {

void pad(std::string& out, std::string_view body, std::size_t width, bool left, bool zero) {
    std::size_t fill = body.size() < width ? width - body.size() : 0;
    if (left) {
        out.append(body);
        out.append(fill, ' ');
    } else if (zero && fill) {
        // Zero padding goes between the sign and the digits.
        std::size_t sign = (!body.empty() && (body[0] == '-' || body[0] == ' ' || body[0] == '+')) ? 1 : 0;
        out.append(body.substr(0, sign));
        out.append(fill, '0');
        out.append(body.substr(sign));
    } else {
        out.append(fill, ' ');
        out.append(body);
    }
}

}  // namespace

void TextWriter::formatList(std::string_view fmt, const FormatArg* args, std::size_t count) {
    std::size_t next = 0;
    auto take = [&](FormatArg::Kind kind) -> const FormatArg& {
        if (next >= count || args[next].kind != kind) throw std::logic_error("format arguments do not fit");
        return args[next++];
    };
    std::size_t i = 0;
    while (i < fmt.size()) {
        std::size_t pct = fmt.find('%', i);
        if (pct == std::string_view::npos) {
            buf_.append(fmt.substr(i));
            break;
        }
        buf_.append(fmt.substr(i, pct - i));
        i = pct + 1;
        bool left = false, zero = false, space = false;
        for (; i < fmt.size(); ++i) {
            if (fmt[i] == '-')
                left = true;
            else if (fmt[i] == '0')
                zero = true;
            else if (fmt[i] == ' ')
                space = true;
            else
                break;
        }
        std::size_t width = 0;
        while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9')
            width = width * 10 + std::size_t(fmt[i++] - '0');
        if (i >= fmt.size()) throw std::logic_error("format ends inside a conversion");
        char conv = fmt[i++];
        char digits[kMaxNumberChars + 2];
        char* end = digits;
        switch (conv) {
            case '%':
                buf_.push_back('%');
                continue;
            case 's': {
                const FormatArg& a = take(FormatArg::Kind::Str);
                if (width)
                    pad(buf_, a.s, width, left, false);
                else
                    buf_.append(a.s);
                continue;
            }
            case 'c':
                buf_.push_back(static_cast<char>(take(FormatArg::Kind::Int).i));
                continue;
            case 'i':
            case 'd': {
                std::int64_t v = take(FormatArg::Kind::Int).i;
                if (space && v >= 0) *end++ = ' ';
                end = formatInt(end, v);
                break;
            }
            case 'X': {
                // The value as unsigned 32 bits, upper-case hexadecimal.
                static constexpr char kHex[] = "0123456789ABCDEF";
                auto v = static_cast<std::uint32_t>(take(FormatArg::Kind::Int).i);
                char tmp[8];
                int n = 0;
                do {
                    tmp[n++] = kHex[v & 15];
                    v >>= 4;
                } while (v);
                while (n) *end++ = tmp[--n];
                break;
            }
            case 'f': {
                float v = take(FormatArg::Kind::Float).f;
                if (space && !std::signbit(v)) *end++ = ' ';
                end = formatFloatF(end, v);
                break;
            }
            default:
                throw std::logic_error("unsupported conversion in format");
        }
        std::string_view body(digits, static_cast<std::size_t>(end - digits));
        if (width > body.size())
            pad(buf_, body, width, left, zero);
        else
            buf_.append(body);
    }
    if (next != count) throw std::logic_error("format arguments do not fit");
    maybeFlush();
}

}  // namespace ardune
