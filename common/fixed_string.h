// A string literal as a template argument: ardune's line formats and belmire's scan patterns
// are read by the compiler from it and unrolled, line<"*MESH_VERTEX\t%i\t%f\t%f\t%f\n">(...).
#pragma once

#include <cstddef>
#include <string_view>

namespace gmf {

template <std::size_t N>
struct FixedString {
    char text[N] = {};
    consteval FixedString(const char (&s)[N]) {
        for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
    }
    constexpr std::string_view view() const { return {text, N - 1}; }
};

}  // namespace gmf
