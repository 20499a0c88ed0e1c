// Imports arbitrary bytes as glTF (a .glb, or a .gltf's JSON) in-process and writes the binary
// of what it imported: no input may crash, hang or exhaust memory, and whatever is imported must
// read back with the model reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "gltf/gltf_reader.h"
#include "model/model.h"
#include "model/writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    gltf::ImportOptions options;
    // Nothing is opened beside the input: a folder that does not exist.
    options.textures = gltf::TextureFiles::Reference;
    options.ignoreExtras = size % 2 != 0;  // half the inputs without their extras
    gltf::Import in;
    std::string error;
    if (!gltf::readGltf(input, "/nonexistent-fuzz-folder", options, in, error)) return 0;
    const std::string binary = model::writeBinary(in.model);
    try {
        model::readModel(binary);
    } catch (const model::DecodeError&) {
        __builtin_trap();  // the writer wrote what the reader cannot read
    }
    return 0;
}
