// Meshes that the file holds compressed: KHR_draco_mesh_compression decoded (where the build
// has the Draco library) into plain buffers, views and accessors before the import reads them.
#pragma once

#include <tiny_gltf.h>

#include <string>
#include <string_view>

namespace gltf {

// Whether the importer decodes the compression extension named.
bool decodesCompression(const std::string& extension);

// The file as the glTF library can read it: it refuses an index accessor without a buffer view,
// as a Draco-compressed primitive's is, so such primitives lose their "indices" (the decoder
// makes them again). bytes is a .glb or a .gltf's JSON, json its JSON; false where nothing had
// to change, true with the changed file in out.
bool readableByParser(std::string_view bytes, std::string_view json, std::string& out);

// Each compressed primitive's indices and attributes decoded into buffers, views and accessors
// of their own, which the primitive then uses in place of its compressed ones; the extension
// is taken off the primitive. An empty string, or the reason the data cannot be decoded.
std::string decodeCompressedMeshes(tinygltf::Model& doc);

}  // namespace gltf
