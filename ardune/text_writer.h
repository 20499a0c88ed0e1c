// The text writer: lines are written with the format strings of the text layouts
// ("\t*SCENE_FIRSTFRAME\t%i\n", "*TM_ROW%i %f\t%f\t%f\n"), interpreted here without stdio.
// Conversions: %s, %i/%d (flags ' ', '-', '0' and a width, as in "% 4i"), %f (six decimals,
// exactly as printf prints the float widened to double), %X with flags and width ("%02X"),
// %c and %%. Output collects in a buffer that goes to the sink in large blocks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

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

class TextWriter {
public:
    using Sink = std::function<void(std::string_view)>;
    static constexpr std::size_t kBlock = 1 << 20;

    explicit TextWriter(Sink sink) : sink_(std::move(sink)) { buf_.reserve(kBlock + 4096); }
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;
    ~TextWriter() { flush(); }

    // n tab characters; nothing for 0 or less.
    void writeIndent(int n) {
        if (n > 0) buf_.append(static_cast<std::size_t>(n), '\t');
    }
    void put(std::string_view text) {
        buf_.append(text);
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
    void flush() {
        if (!buf_.empty()) {
            if (sink_) sink_(buf_);
            buf_.clear();
        }
    }

private:
    void formatList(std::string_view fmt, const FormatArg* args, std::size_t count);
    void maybeFlush() {
        if (buf_.size() >= kBlock) flush();
    }

    Sink sink_;
    std::string buf_;
};

}  // namespace ardune
