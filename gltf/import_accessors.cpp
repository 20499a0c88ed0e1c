// The accessors as the import reads them.
#include "gltf/import_accessors.h"

#include <algorithm>
#include <cmath>

#include "common/little_endian.h"
#include "gltf/importer.h"

namespace gltf::importing {
namespace {

thread_local std::optional<std::string_view> tBinChunk;

// One component as a float: floats as they are, integers normalised when the accessor says so
// (KHR_mesh_quantization), otherwise as their value.
float componentAt(const unsigned char* p, int type, bool normalized) {
    switch (type) {
        case TINYGLTF_COMPONENT_TYPE_FLOAT:
            return gmf::loadF32(p);
        case TINYGLTF_COMPONENT_TYPE_BYTE: {
            const auto v = static_cast<std::int8_t>(p[0]);
            return normalized ? std::max(v / 127.0f, -1.0f) : v;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return normalized ? p[0] / 255.0f : p[0];
        case TINYGLTF_COMPONENT_TYPE_SHORT: {
            const auto v = static_cast<std::int16_t>(p[0] | p[1] << 8);
            return normalized ? std::max(v / 32767.0f, -1.0f) : v;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
            const auto v = static_cast<std::uint16_t>(p[0] | p[1] << 8);
            return normalized ? v / 65535.0f : v;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
            return static_cast<float>(gmf::loadU32(p));
        default:
            return 0;
    }
}

std::uint32_t indexAt(const unsigned char* p, int type) {
    switch (type) {
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return p[0];
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
            return static_cast<std::uint32_t>(p[0] | p[1] << 8);
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
            return gmf::loadU32(p);
        default:
            fail("an index accessor has a component type that indices cannot have");
    }
}

// The bytes of element i of a view: where they begin, checked against the view and the buffer.
struct ViewReader {
    const unsigned char* base = nullptr;
    std::size_t stride = 0;
};

ViewReader viewFor(const tinygltf::Model& doc, int viewIndex, std::size_t offset, std::size_t count,
                   std::size_t elementSize, const std::string& what) {
    if (viewIndex < 0 || static_cast<std::size_t>(viewIndex) >= doc.bufferViews.size())
        fail(what + " refers to a buffer view that does not exist");
    const tinygltf::BufferView& view = doc.bufferViews[static_cast<std::size_t>(viewIndex)];
    if (view.buffer < 0 || static_cast<std::size_t>(view.buffer) >= doc.buffers.size())
        fail(what + ": its buffer view refers to a buffer that does not exist");
    const std::string_view buffer = bufferBytes(doc, static_cast<std::size_t>(view.buffer));
    if (view.byteOffset > buffer.size() || view.byteLength > buffer.size() - view.byteOffset)
        fail(what + ": its buffer view lies outside its buffer");
    const std::size_t stride = view.byteStride ? view.byteStride : elementSize;
    if (stride < elementSize) fail(what + ": the buffer view's stride is smaller than an element");
    if (count > 0) {
        const std::size_t last = offset + (count - 1) * stride + elementSize;
        if ((count - 1) > (std::size_t(1) << 40) / stride || offset > view.byteLength ||
            last > view.byteLength)
            fail(what + " reaches past the end of its buffer view");
    }
    return {reinterpret_cast<const unsigned char*>(buffer.data()) + view.byteOffset + offset, stride};
}

}  // namespace

std::string_view bufferBytes(const tinygltf::Model& doc, std::size_t index) {
    if (index == 0 && tBinChunk) return *tBinChunk;
    const std::vector<unsigned char>& data = doc.buffers[index].data;
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

BinChunkScope::BinChunkScope(std::optional<std::string_view> bin) : before_(tBinChunk) {
    tBinChunk = bin;
}

BinChunkScope::~BinChunkScope() {
    tBinChunk = before_;
}

std::size_t componentSize(int type) {
    switch (type) {
        case TINYGLTF_COMPONENT_TYPE_BYTE:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return 1;
        case TINYGLTF_COMPONENT_TYPE_SHORT:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
            return 2;
        case TINYGLTF_COMPONENT_TYPE_INT:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
        case TINYGLTF_COMPONENT_TYPE_FLOAT:
            return 4;
        default:
            return 0;
    }
}

std::size_t componentsOf(int type) {
    switch (type) {
        case TINYGLTF_TYPE_SCALAR:
            return 1;
        case TINYGLTF_TYPE_VEC2:
            return 2;
        case TINYGLTF_TYPE_VEC3:
            return 3;
        case TINYGLTF_TYPE_VEC4:
        case TINYGLTF_TYPE_MAT2:
            return 4;
        case TINYGLTF_TYPE_MAT3:
            return 9;
        case TINYGLTF_TYPE_MAT4:
            return 16;
        default:
            return 0;
    }
}

// An accessor's values as floats, count times its components, sparse values applied.
std::vector<float> readFloats(const tinygltf::Model& doc, int index, const std::string& what,
                              std::size_t& components) {
    if (index < 0 || static_cast<std::size_t>(index) >= doc.accessors.size())
        fail(what + " refers to an accessor that does not exist");
    const tinygltf::Accessor& a = doc.accessors[static_cast<std::size_t>(index)];
    components = componentsOf(a.type);
    const std::size_t size = componentSize(a.componentType);
    if (!components || !size) fail(what + " has an accessor of an unknown type");
    if (a.count > (std::size_t(1) << 31)) fail(what + " has an accessor of too many elements");
    std::vector<float> values(a.count * components, 0.0f);
    if (a.bufferView >= 0) {
        ViewReader r = viewFor(doc, a.bufferView, a.byteOffset, a.count, components * size, what);
        for (std::size_t i = 0; i < a.count; ++i)
            for (std::size_t k = 0; k < components; ++k)
                values[i * components + k] =
                    componentAt(r.base + i * r.stride + k * size, a.componentType, a.normalized);
    }
    if (a.sparse.isSparse) {
        const auto n = static_cast<std::size_t>(a.sparse.count);
        if (a.sparse.count < 0 || n > a.count) fail(what + ": its sparse values are more than its elements");
        const std::size_t indexSize = componentSize(a.sparse.indices.componentType);
        ViewReader ir =
            viewFor(doc, a.sparse.indices.bufferView, static_cast<std::size_t>(a.sparse.indices.byteOffset),
                    n, indexSize, what + "'s sparse indices");
        ViewReader vr =
            viewFor(doc, a.sparse.values.bufferView, static_cast<std::size_t>(a.sparse.values.byteOffset), n,
                    components * size, what + "'s sparse values");
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t at = indexAt(ir.base + i * indexSize, a.sparse.indices.componentType);
            if (at >= a.count) fail(what + ": a sparse index is past the accessor's end");
            for (std::size_t k = 0; k < components; ++k)
                values[at * components + k] =
                    componentAt(vr.base + i * vr.stride + k * size, a.componentType, a.normalized);
        }
    }
    for (float v : values)
        if (!std::isfinite(v)) fail(what + " holds a value that is not a finite number");
    return values;
}

std::vector<std::uint32_t> readIndices(const tinygltf::Model& doc, int index, const std::string& what) {
    if (index < 0 || static_cast<std::size_t>(index) >= doc.accessors.size())
        fail(what + " refers to an accessor that does not exist");
    const tinygltf::Accessor& a = doc.accessors[static_cast<std::size_t>(index)];
    if (a.type != TINYGLTF_TYPE_SCALAR) fail(what + " is not a list of scalars");
    const std::size_t size = componentSize(a.componentType);
    if (a.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
        a.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
        a.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)
        fail(what + " has a component type that indices cannot have");
    if (a.count > (std::size_t(1) << 32)) fail(what + " has too many indices");
    std::vector<std::uint32_t> out(a.count, 0);
    if (a.bufferView >= 0) {
        ViewReader r = viewFor(doc, a.bufferView, a.byteOffset, a.count, size, what);
        for (std::size_t i = 0; i < a.count; ++i) out[i] = indexAt(r.base + i * r.stride, a.componentType);
    }
    if (a.sparse.isSparse) {
        std::size_t components = 0;
        std::vector<float> values = readFloats(doc, index, what, components);
        for (std::size_t i = 0; i < a.count; ++i) out[i] = static_cast<std::uint32_t>(values[i]);
    }
    return out;
}
// The triangles of a primitive's indices, strips and fans unrolled.
std::vector<std::array<std::uint32_t, 3>> unrolled(int mode, const std::vector<std::uint32_t>& idx) {
    std::vector<std::array<std::uint32_t, 3>> tris;
    if (mode == TINYGLTF_MODE_TRIANGLES) {
        for (std::size_t i = 0; i + 2 < idx.size(); i += 3) tris.push_back({idx[i], idx[i + 1], idx[i + 2]});
    } else if (mode == TINYGLTF_MODE_TRIANGLE_STRIP) {
        for (std::size_t i = 0; i + 2 < idx.size(); ++i)
            tris.push_back(i % 2 == 0 ? std::array<std::uint32_t, 3>{idx[i], idx[i + 1], idx[i + 2]}
                                      : std::array<std::uint32_t, 3>{idx[i + 1], idx[i], idx[i + 2]});
    } else {
        for (std::size_t i = 1; i + 1 < idx.size(); ++i) tris.push_back({idx[0], idx[i], idx[i + 1]});
    }
    return tris;
}

}  // namespace gltf::importing
