#include "ardune/text_writer.h"

#include <stdexcept>

namespace ardune {

char* padTo(char* out, std::string_view body, const Conversion& c) {
    const std::size_t fill = body.size() < c.width ? c.width - body.size() : 0;
    if (c.left) {
        std::memmove(out, body.data(), body.size());
        std::memset(out + body.size(), ' ', fill);
    } else if (c.zero && c.conv != 's' && fill) {
        // Zero padding goes between the sign and the digits.
        std::size_t sign = (!body.empty() && (body[0] == '-' || body[0] == ' ' || body[0] == '+')) ? 1 : 0;
        if (sign) *out = body[0];
        std::memset(out + sign, '0', fill);
        std::memmove(out + sign + fill, body.data() + sign, body.size() - sign);
    } else {
        std::memset(out, ' ', fill);
        std::memmove(out + fill, body.data(), body.size());
    }
    return out + body.size() + fill;
}

void TextWriter::appendPadded(std::string_view body, const Conversion& c) {
    if (body.size() >= c.width) {
        append(body);
        return;
    }
    char padded[512];
    if (c.width <= sizeof padded) {
        append(std::string_view(padded, static_cast<std::size_t>(padTo(padded, body, c) - padded)));
        return;
    }
    // A width beyond any layout's: the same, in parts.
    const bool zero = c.zero && !c.left && c.conv != 's';
    const std::size_t sign =
        zero && !body.empty() && (body[0] == '-' || body[0] == ' ' || body[0] == '+') ? 1 : 0;
    append(c.left ? body : body.substr(0, sign));
    for (std::size_t k = body.size(); k < c.width; ++k) append(zero ? "0" : " ");
    if (!c.left) append(body.substr(sign));
}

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
            append(fmt.substr(i));
            break;
        }
        append(fmt.substr(i, pct - i));
        i = pct + 1;
        const Conversion c = readConversion(fmt, i);
        char digits[kMaxNumberChars + 2];
        char* end = digits;
        switch (c.conv) {
            case '%':
                append("%");
                continue;
            case 's':
                appendPadded(take(FormatArg::Kind::Str).s, c);
                continue;
            case 'c': {
                const char ch = static_cast<char>(take(FormatArg::Kind::Int).i);
                append(std::string_view(&ch, 1));
                continue;
            }
            case 'i':
            case 'd':
            case 'X':
                end = convertInt(digits, c, take(FormatArg::Kind::Int).i);
                break;
            case 'f':
                end = exactFloats_ ? convertFloat<true>(digits, c, take(FormatArg::Kind::Float).f, rounded_)
                                   : convertFloat<false>(digits, c, take(FormatArg::Kind::Float).f, rounded_);
                break;
            default:
                throw std::logic_error("unsupported conversion in format");
        }
        appendPadded(std::string_view(digits, static_cast<std::size_t>(end - digits)), c);
    }
    if (next != count) throw std::logic_error("format arguments do not fit");
    maybeFlush();
}

}  // namespace ardune
