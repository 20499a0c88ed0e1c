// A model as binary glTF 2.0 (.glb).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/model.h"

namespace gltf {

struct GltfOptions {
    // Vertex positions are local to their node, and each node carries its transform relative
    // to its parent. Without it the positions are taken as stored, in model space (the node
    // transform already applied), every geometry node has no transform, and each node's
    // transform is kept in its extras.
    bool localPositions = false;
};

// Bytes that grow without being set: the writer fills them in place, in parts on the worker
// pool, so that a large mesh's pages are first touched by the threads that write them.
class Buffer {
public:
    unsigned char* data() { return data_.get(); }
    const unsigned char* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Makes the buffer size bytes long, keeping its bytes; the new ones are not set.
    void grow(std::size_t size);
    // Room for capacity bytes, so that growing up to them moves nothing.
    void reserve(std::size_t capacity);

private:
    std::unique_ptr<unsigned char[]> data_;
    std::size_t size_ = 0, capacity_ = 0;
};

// A .glb file: the container's header, the JSON chunk and the binary chunk's header, then the
// binary chunk's data (its length a multiple of four).
struct Glb {
    std::string head;
    Buffer bin;
    // Long runs of the binary chunk (an object's stored bytes) kept as they were made rather than
    // copied into bin: each at its offset in the chunk, where bin's bytes are not set.
    std::vector<std::pair<std::size_t, std::string>> aside;
    // The file's bytes in order: head, then bin's runs and the runs kept aside.
    std::vector<std::string_view> runs() const;
    std::string bytes() const;
};

// The .glb, or false with the reason in error (a model too large for the container). warnings
// gets one line for each kind of value that glTF could not hold as stored.
bool writeGlb(const model::Model& m, const GltfOptions& options, Glb& glb, std::string& error,
              std::string& warnings);

}  // namespace gltf
