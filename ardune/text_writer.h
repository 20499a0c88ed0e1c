// The text writer: lines are written with the format strings of the text layouts
// ("\t*SCENE_FIRSTFRAME\t%i\n", "*TM_ROW%i %f\t%f\t%f\n"), interpreted here without stdio.
// Conversions: %s, %i/%d (flags ' ', '-', '0' and a width, as in "% 4i"), %f (six decimals,
// exactly as printf prints the float widened to double; with setExactFloats, the shortest text
// that reads back as the same float wherever six decimals do not), %X with flags and width ("%02X"),
// %c and %%. Output collects in a buffer that goes to the sink in large blocks.
//
// A format given as a template argument, out.line<"*MESH_VERTEX\t%i\t%f\t%f\t%f\n">(4, i, x, y, z),
// is parsed by the compiler: the line is then written straight into the buffer, the literal text
// as fixed-size copies, with the same conversions and the same result as the format read at run
// time. Every line of the sections' text is written that way; the format read at run time is
// left to the console's messages and to strings too long for the buffer.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "ardune/number_format.h"
#include "common/fixed_string.h"
#include "platform/io/block_sink.h"

namespace ardune {

struct FormatArg {
    enum class Kind { Int, Float, Str } kind;
    std::int64_t i = 0;
    float f = 0;
    std::string_view s;

    template <class T>
    requires std::is_integral_v<T> FormatArg(T v) : kind(Kind::Int), i(static_cast<std::int64_t>(v)) {}
    FormatArg(float v) : kind(Kind::Float), f(v) {}
    FormatArg(std::string_view v) : kind(Kind::Str), s(v) {}
    FormatArg(const char* v) : kind(Kind::Str), s(v) {}
    FormatArg(const std::string& v) : kind(Kind::Str), s(v) {}
};

// One conversion of a format: "%", flags, width and the conversion character.
struct Conversion {
    char conv = 0;
    bool left = false, zero = false, space = false;
    std::size_t width = 0;
};

// Reads the conversion whose '%' is at fmt[i - 1]; i ends after it. Throws on a format that ends
// inside it (at compile time: the format does not compile).
constexpr Conversion readConversion(std::string_view fmt, std::size_t& i) {
    Conversion c;
    for (; i < fmt.size(); ++i) {
        if (fmt[i] == '-')
            c.left = true;
        else if (fmt[i] == '0')
            c.zero = true;
        else if (fmt[i] == ' ')
            c.space = true;
        else
            break;
    }
    while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9')
        c.width = c.width * 10 + std::size_t(fmt[i++] - '0');
    if (i >= fmt.size()) throw std::logic_error("format ends inside a conversion");
    c.conv = fmt[i++];
    return c;
}

// The digits of one numeric conversion, before any padding: at most kMaxNumberChars + 1.
inline char* convertInt(char* out, const Conversion& c, std::int64_t v) {
    if (c.conv == 'X') {
        // The value as unsigned 32 bits, upper-case hexadecimal.
        static constexpr char kHex[] = "0123456789ABCDEF";
        auto u = static_cast<std::uint32_t>(v);
        char tmp[8];
        int n = 0;
        do {
            tmp[n++] = kHex[u & 15];
            u >>= 4;
        } while (u);
        while (n) *out++ = tmp[--n];
        return out;
    }
    if (c.space && v >= 0) *out++ = ' ';
    return formatInt(out, v);
}
// Exact: the text that reads back as the same float (formatFloatExact) in place of six decimals;
// otherwise a float that six decimals change is counted in rounded.
template <bool Exact>
inline char* convertFloat(char* out, const Conversion& c, float v, std::uint64_t& rounded) {
    if (c.space && !std::signbit(v)) *out++ = ' ';
    if constexpr (Exact)
        return formatFloatExact(out, v);
    else
        return formatFloatF(out, v, rounded);
}

// Pads body (at most width) to width at out: blanks in front, blanks behind for '-', zeros
// between the sign and the digits for '0'. Returns the end.
char* padTo(char* out, std::string_view body, const Conversion& c);

namespace compiled {

// A literal run of the format, then the conversion that follows it (conv 0: none, at the end).
struct Piece {
    std::size_t begin = 0, length = 0;
    Conversion c;
    std::size_t arg = 0;  // which argument the conversion takes
};

constexpr std::size_t pieceCount(std::string_view fmt) {
    std::size_t n = 1;
    for (std::size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] == '%') {
            ++i;
            readConversion(fmt, i);
            --i;
            ++n;
        }
    }
    return n;
}

template <gmf::FixedString F>
constexpr auto parse() {
    constexpr std::string_view fmt = F.view();
    std::array<Piece, pieceCount(fmt)> pieces{};
    std::size_t n = 0, start = 0, arg = 0;
    for (std::size_t i = 0; i < fmt.size();) {
        if (fmt[i] != '%') {
            ++i;
            continue;
        }
        Piece& p = pieces[n++];
        p.begin = start;
        p.length = i - start;
        ++i;
        p.c = readConversion(fmt, i);
        switch (p.c.conv) {
            case '%':
                break;
            case 's':
            case 'c':
            case 'i':
            case 'd':
            case 'X':
            case 'f':
                p.arg = arg++;
                break;
            default:
                throw std::logic_error("unsupported conversion in format");
        }
        start = i;
    }
    pieces[n].begin = start;
    pieces[n].length = fmt.size() - start;
    return pieces;
}

template <gmf::FixedString F>
inline constexpr auto kPieces = parse<F>();

template <gmf::FixedString F>
constexpr std::size_t argumentCount() {
    std::size_t n = 0;
    for (const Piece& p : kPieces<F>)
        if (p.c.conv != 0 && p.c.conv != '%') ++n;
    return n;
}

// The most characters a line of F takes, its %s arguments aside.
template <gmf::FixedString F>
constexpr std::size_t boundWithoutStrings() {
    std::size_t n = 0;
    for (const Piece& p : kPieces<F>) {
        n += p.length;
        if (p.c.conv == 's') n += p.c.width;
        if (p.c.conv == 0 || p.c.conv == 's') continue;
        std::size_t body = p.c.conv == '%' || p.c.conv == 'c' ? 1 : kMaxNumberChars + 1;
        n += body > p.c.width ? body : p.c.width;
    }
    return n;
}

template <gmf::FixedString F, bool Exact, std::size_t I, class Tuple>
inline char* writePiece(char* out, const Tuple& args, std::uint64_t& rounded) {
    constexpr Piece p = kPieces<F>[I];
    if constexpr (p.length > 0) {
        std::memcpy(out, F.text + p.begin, p.length);
        out += p.length;
    }
    if constexpr (p.c.conv == '%') {
        *out++ = '%';
    } else if constexpr (p.c.conv == 'c') {
        *out++ = static_cast<char>(std::get<p.arg>(args));
    } else if constexpr (p.c.conv == 's') {
        const std::string_view s = std::get<p.arg>(args);
        if constexpr (p.c.width > 0) {
            if (s.size() < p.c.width) return padTo(out, s, p.c);
        }
        std::memcpy(out, s.data(), s.size());
        out += s.size();
    } else if constexpr (p.c.conv != 0) {
        using T = std::remove_cvref_t<std::tuple_element_t<p.arg, Tuple>>;
        char* const start = p.c.width > 0 ? out + p.c.width : out;  // room to pad into
        char* end;
        if constexpr (p.c.conv == 'f') {
            static_assert(std::is_same_v<T, float>, "%f takes a float");
            end = convertFloat<Exact>(start, p.c, std::get<p.arg>(args), rounded);
        } else {
            static_assert(std::is_integral_v<T>, "this conversion takes an integer");
            end = convertInt(start, p.c, static_cast<std::int64_t>(std::get<p.arg>(args)));
        }
        if constexpr (p.c.width > 0) {
            const auto length = static_cast<std::size_t>(end - start);
            if (length < p.c.width) return padTo(out, std::string_view(start, length), p.c);
            std::memmove(out, start, length);
            return out + length;
        }
        return end;
    }
    return out;
}

template <gmf::FixedString F, bool Exact, class Tuple, std::size_t... I>
inline char* writePieces(char* out, const Tuple& args, std::uint64_t& rounded, std::index_sequence<I...>) {
    ((out = writePiece<F, Exact, I>(out, args, rounded)), ...);
    return out;
}

template <gmf::FixedString F>
constexpr bool hasFloat() {
    for (const Piece& p : kPieces<F>)
        if (p.c.conv == 'f') return true;
    return false;
}

}  // namespace compiled

class TextWriter {
public:
    using Sink = std::function<void(std::string_view)>;
    static constexpr std::size_t kBlock = 1 << 20;
    // Room past a full block for one more line of numbers.
    static constexpr std::size_t kCapacity = kBlock + (64 << 10);

    explicit TextWriter(Sink sink) : sink_(std::move(sink)), buf_(new char[kCapacity]) {}
    // Full buffers go to sink as they are, no copy on the way, each at its offset in the text (the
    // first at 0); the next buffer to fill is the sink's spare.
    explicit TextWriter(gmf::BlockSink& sink) : blockSink_(&sink), buf_(sink.spare(kCapacity)) {}
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;
    // What is still held goes to the sink; a sink that fails here (the conversion is ending
    // anyway, often for that very failure) loses it, as nothing may leave a destructor.
    ~TextWriter() {
        try {
            flush();
        } catch (...) {
        }
    }

    // n tab characters; nothing for 0 or less.
    void writeIndent(int n) {
        for (std::size_t left = n > 0 ? static_cast<std::size_t>(n) : 0; left > 0;) {
            std::size_t run = left < kCapacity - size_ ? left : kCapacity - size_;
            std::memset(buf_.get() + size_, '\t', run);
            size_ += run;
            left -= run;
            if (size_ == kCapacity) flush();
        }
    }
    void put(std::string_view text) {
        append(text);
        maybeFlush();
    }
    template <class... Args>
    void format(std::string_view fmt, const Args&... args) {
        const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
        formatList(fmt, list, sizeof...(Args));
    }
    // A line at indent tabs.
    template <class... Args>
    void line(int indent, std::string_view fmt, const Args&... args) {
        writeIndent(indent);
        format(fmt, args...);
    }
    // A line at indent tabs with a format the compiler has read.
    template <gmf::FixedString F, class... Args>
    void line(int indent, const Args&... args) {
        static_assert(compiled::argumentCount<F>() == sizeof...(Args), "format arguments do not fit");
        constexpr std::size_t bound = compiled::boundWithoutStrings<F>();
        static_assert(bound < kCapacity - kBlock, "format too long for the buffer");
        std::size_t strings = 0;
        if constexpr ((std::is_convertible_v<const Args&, std::string_view> || ...)) {
            strings = (stringLength(args) + ...);
            if (strings > kCapacity - kBlock - bound) {
                // A string too long to place: the format read at run time places it in parts.
                line(indent, F.view(), args...);
                return;
            }
        }
        writeIndent(indent);
        if (size_ + bound + strings > kCapacity) flush();
        const std::tuple<const Args&...> list(args...);
        constexpr auto pieces = std::make_index_sequence<compiled::kPieces<F>.size()>();
        char* const at = buf_.get() + size_;
        char* end;
        // The float form is chosen once per line, so each form's line is written straight through.
        if constexpr (compiled::hasFloat<F>())
            end = exactFloats_ ? compiled::writePieces<F, true>(at, list, rounded_, pieces)
                               : compiled::writePieces<F, false>(at, list, rounded_, pieces);
        else
            end = compiled::writePieces<F, false>(at, list, rounded_, pieces);
        size_ = static_cast<std::size_t>(end - buf_.get());
        maybeFlush();
    }
    // Hands size bytes of a block filled elsewhere (by another writer) to the sink, after what
    // this writer holds: a block sink takes the block as it is.
    void handOver(std::unique_ptr<char[]> block, std::size_t size) {
        flush();
        if (size == 0) return;
        if (blockSink_) {
            blockSink_->take(offset_, std::move(block), size);
            offset_ += size;
        } else if (sink_) {
            sink_(std::string_view(block.get(), size));
        }
    }
    // An empty block of kCapacity bytes for another writer to fill: the block sink's spare, where
    // written blocks come back. Safe on several threads at once.
    std::unique_ptr<char[]> spareBlock() {
        return blockSink_ ? blockSink_->spare(kCapacity) : std::unique_ptr<char[]>(new char[kCapacity]);
    }
    // The buffer and the size of the text in it, taken out: the writer is not to be used after.
    std::pair<std::unique_ptr<char[]>, std::size_t> release() {
        return {std::move(buf_), std::exchange(size_, 0)};
    }
    // Floats as the text that reads back as the same float (formatFloatExact) in place of "%f"'s
    // six decimals, in every line written from now on.
    void setExactFloats(bool exact) { exactFloats_ = exact; }
    bool exactFloats() const { return exactFloats_; }
    // How many floats the six decimals of "%f" have changed (none are with exact floats): those
    // of the lines written here and those added of other writers' lines (a long list's parts).
    std::uint64_t roundedFloats() const { return rounded_; }
    void addRoundedFloats(std::uint64_t n) { rounded_ += n; }

    // A sink that throws ends the writer's use: the text it held is handed over or lost, never
    // handed over twice (a block sink has taken the buffer by then).
    void flush() {
        if (size_ > 0) {
            const std::size_t size = size_;
            size_ = 0;
            if (blockSink_) {
                blockSink_->take(offset_, std::move(buf_), size);
                offset_ += size;
                buf_ = blockSink_->spare(kCapacity);
            } else if (sink_) {
                sink_(std::string_view(buf_.get(), size));
            }
        }
    }

private:
    template <class T>
    static std::size_t stringLength(const T& v) {
        if constexpr (std::is_convertible_v<const T&, std::string_view>)
            return std::string_view(v).size();
        else
            return 0;
    }
    void formatList(std::string_view fmt, const FormatArg* args, std::size_t count);
    void appendPadded(std::string_view body, const Conversion& c);
    // Copies text in, handing full blocks to the sink on the way.
    void append(std::string_view text) {
        while (text.size() > kCapacity - size_) {
            std::size_t run = kCapacity - size_;
            std::memcpy(buf_.get() + size_, text.data(), run);
            size_ = kCapacity;
            text.remove_prefix(run);
            flush();
        }
        std::memcpy(buf_.get() + size_, text.data(), text.size());
        size_ += text.size();
    }
    void maybeFlush() {
        if (size_ >= kBlock) flush();
    }

    Sink sink_;
    gmf::BlockSink* blockSink_ = nullptr;
    std::uint64_t offset_ = 0;  // where the next block goes in a block sink's text
    std::unique_ptr<char[]> buf_;
    std::size_t size_ = 0;
    bool exactFloats_ = false;
    std::uint64_t rounded_ = 0;
};

}  // namespace ardune
