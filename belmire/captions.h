// The captions of belmire's boxes and questions, as users and scripts see them (typos included).
// The boxes of a block's closing brace take the encoder's name as their caption.
#pragma once

#include <string_view>

namespace belmire {

inline constexpr std::string_view kErrorCaption = "An error has occured!";
inline constexpr std::string_view kCompiledCaption = "Compiling successful! :)";
inline constexpr std::string_view kAbortedCaption = "Compilation aborted.";
inline constexpr std::string_view kInputDumpCaption = "Input File Dump";
inline constexpr std::string_view kDeprecationCaption = "Deprecation error";

}  // namespace belmire
