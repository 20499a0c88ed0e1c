// The files the import reads and the checks made before the glTF library sees the document:
// only files under the input's folder are opened, images are kept undecoded, and the JSON's
// required extensions and buffer URIs are checked first.
#pragma once

#include <tiny_gltf.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace gltf::importing {

// The glTF library's file callbacks, with a FileAccess as their user data: a file is read only
// when it lies under the folder; nothing is ever written.
struct FileAccess {
    std::filesystem::path folder;
};
bool fileExists(const std::string& path, void* user);
std::string expandPath(const std::string& path, void*);
bool readWholeFile(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user);
bool writeWholeFile(std::string*, const std::string&, const std::vector<unsigned char>&, void*);

// The image loader: an image's bytes as they are, not decoded.
bool keepImageBytes(tinygltf::Image* image, const int, std::string*, std::string*, int, int,
                    const unsigned char* bytes, int size, void*);

// A URI's %XX escapes decoded.
std::string decodePercent(std::string_view uri);

// The JSON of the document (of a .glb, its first chunk).
std::string_view jsonChunkOf(std::string_view bytes);

// The document's JSON, parsed once for what the glTF library does not keep. Fails on JSON that
// cannot be read, on an extension in extensionsRequired that the importer does not handle, and
// on a buffer URI that is absolute, holds ".." or has a scheme.
nlohmann::json checkDocument(std::string_view jsonText);

// The two steps of checkDocument: the parse, which fails on JSON that cannot be read, and the
// checks of the parsed document.
inline constexpr const char* kUnreadableJson = "the file is not glTF: its JSON cannot be read";
nlohmann::json parseDocument(std::string_view jsonText);
void checkParsedDocument(const nlohmann::json& doc);

}  // namespace gltf::importing
