// The accessors as the import reads them: checked against their views and buffers (strides
// included), normalised integers (KHR_mesh_quantization) and sparse values applied, finite
// values only; and a primitive's triangles, strips and fans unrolled.
#pragma once

#include <tiny_gltf.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gltf::importing {

// A buffer's bytes: its data, or, for a .glb's own buffer (buffer 0) while a BinChunkScope on
// this thread says where the input holds it, the BIN chunk itself (the parser was then given a
// stand-in for it, so that it copies none of it). index must be a buffer of doc.
std::string_view bufferBytes(const tinygltf::Model& doc, std::size_t index);
class BinChunkScope {
public:
    explicit BinChunkScope(std::optional<std::string_view> bin);
    ~BinChunkScope();
    BinChunkScope(const BinChunkScope&) = delete;
    BinChunkScope& operator=(const BinChunkScope&) = delete;

private:
    std::optional<std::string_view> before_;
};

std::size_t componentSize(int type);
std::size_t componentsOf(int type);

// An accessor's values as floats, count times its components (set to the accessor's width),
// sparse values applied; what names it in a failure.
std::vector<float> readFloats(const tinygltf::Model& doc, int index, const std::string& what,
                              std::size_t& components);
// An accessor of indices (unsigned bytes, shorts or ints).
std::vector<std::uint32_t> readIndices(const tinygltf::Model& doc, int index, const std::string& what);

// The triangles of a primitive's indices, strips and fans unrolled.
std::vector<std::array<std::uint32_t, 3>> unrolled(int mode, const std::vector<std::uint32_t>& idx);

}  // namespace gltf::importing
