// The lists the import makes of a mesh: entries welded by exact equality in order of first use,
// the binary lists' bytes, and the order-free hash of a face's corner positions.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/little_endian.h"
#include "model/model.h"

namespace gltf::importing {

// A list of fixed-size entries of 32-bit words, welded by exact equality in order of first use.
class WeldedList {
public:
    explicit WeldedList(std::size_t words) : words_(words) {}
    std::int32_t add(const std::uint32_t* w) {
        std::string key(reinterpret_cast<const char*>(w), 4 * words_);
        auto [it, fresh] = index_.try_emplace(std::move(key), static_cast<std::int32_t>(count_));
        if (fresh) {
            for (std::size_t k = 0; k < words_; ++k) {
                unsigned char b[4];
                gmf::storeU32(b, w[k]);
                bytes_.append(reinterpret_cast<const char*>(b), 4);
            }
            ++count_;
        }
        return it->second;
    }
    std::int32_t addFloats(std::array<float, 3> v) {
        std::uint32_t w[3] = {std::bit_cast<std::uint32_t>(v[0]), std::bit_cast<std::uint32_t>(v[1]),
                              std::bit_cast<std::uint32_t>(v[2])};
        return add(w);
    }
    std::size_t count() const { return count_; }
    std::string& bytes() { return bytes_; }

private:
    std::size_t words_;
    std::size_t count_ = 0;
    std::string bytes_;
    std::unordered_map<std::string, std::int32_t> index_;
};

inline void appendWords(std::string& out, std::initializer_list<std::uint32_t> words) {
    for (std::uint32_t w : words) {
        unsigned char b[4];
        gmf::storeU32(b, w);
        out.append(reinterpret_cast<const char*>(b), 4);
    }
}

inline model::ListView viewOf(model::Model& m, std::string bytes, std::size_t stride) {
    const std::size_t count = bytes.size() / stride;
    std::string_view kept = m.keep(std::move(bytes));
    return {reinterpret_cast<const unsigned char*>(kept.data()), count, stride};
}

// A face's corner positions, by their bits, as a sum of these does not depend on the faces' order.
inline std::uint64_t faceHash(const std::array<std::array<float, 3>, 3>& corner) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    for (const auto& c : corner)
        for (float v : c) {
            h ^= std::bit_cast<std::uint32_t>(v);
            h *= 0xBF58476D1CE4E5B9ull;
            h ^= h >> 29;
        }
    return h * 0x94D049BB133111EBull;
}

}  // namespace gltf::importing
