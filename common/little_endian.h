// Little-endian loads and stores; the binary model file is little-endian throughout.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace gmf {

inline std::uint32_t loadU32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

inline std::int32_t loadI32(const unsigned char* p) {
    return static_cast<std::int32_t>(loadU32(p));
}

inline float loadF32(const unsigned char* p) {
    return std::bit_cast<float>(loadU32(p));
}

inline void storeU32(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

inline void storeF32(unsigned char* p, float v) {
    storeU32(p, std::bit_cast<std::uint32_t>(v));
}

}  // namespace gmf
