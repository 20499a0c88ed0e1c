// The two forms of a model file, told apart by their first bytes: the binary form begins with
// the magic "GMI", the text form with the word "GMA" (after white space, and after the UTF-8
// byte-order mark that Windows editors put at the start of a text).
#pragma once

#include <string_view>

namespace gmf {

inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

inline std::string_view withoutByteOrderMark(std::string_view text) {
    if (text.starts_with(kUtf8ByteOrderMark)) text.remove_prefix(kUtf8ByteOrderMark.size());
    return text;
}

inline bool isBinaryModel(std::string_view bytes) {
    return bytes.starts_with("GMI");
}

inline bool isTextModel(std::string_view bytes) {
    std::string_view text = withoutByteOrderMark(bytes);
    std::size_t word = text.find_first_not_of(" \t\n\v\f\r");
    return word != std::string_view::npos && text.substr(word, 3) == "GMA";
}

// The line that follows a program's own "not its input" message.
inline constexpr std::string_view kBinaryGivenToCompiler =
    "this is a binary GMF file: decompile it with ardune\n";
inline constexpr std::string_view kTextGivenToDecompiler =
    "this is a text GMF file: compile it with belmire\n";

}  // namespace gmf
