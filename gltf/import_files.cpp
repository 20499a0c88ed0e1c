// The files the import reads and the checks before the parser.
#include "gltf/import_files.h"

#include <nlohmann/json.hpp>

#include <cstdio>

#include "common/little_endian.h"
#include "gltf/compression.h"
#include "gltf/importer.h"

namespace gltf::importing {
namespace {

// A URI that names a file beside the input: relative, no "..", no scheme.
// schemes: whether a colon before the first slash is a scheme ("file:", "http:", "C:"), as it is
// in the URI itself; in its decoded form a colon is a character of a name.
bool isSafeRelativeUri(std::string_view uri, bool schemes) {
    if (uri.empty() || uri[0] == '/' || uri[0] == '\\') return false;
    const std::size_t colon = uri.find(':');
    const std::size_t slash = uri.find_first_of("/\\");
    if (schemes && colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash))
        return false;
    if (!schemes && uri.size() >= 2 && uri[1] == ':') return false;  // a drive
    std::size_t start = 0;
    while (start <= uri.size()) {
        std::size_t end = uri.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = uri.size();
        std::string_view part = uri.substr(start, end - start);
        if (part == ".." || part == "%2e%2e" || part == "%2E%2E" || part == ".%2e" || part == "%2e.")
            return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

std::string decodePercent(std::string_view uri) {
    std::string out;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        auto hexValue = [](char c) {
            return c >= '0' && c <= '9'   ? c - '0'
                   : c >= 'a' && c <= 'f' ? c - 'a' + 10
                   : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                          : -1;
        };
        if (uri[i] == '%' && i + 2 < uri.size() && hexValue(uri[i + 1]) >= 0 && hexValue(uri[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(uri[i + 1]) * 16 + hexValue(uri[i + 2]));
            i += 2;
        } else {
            out += uri[i];
        }
    }
    return out;
}

bool fileExists(const std::string& path, void* user) {
    (void)user;
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

std::string expandPath(const std::string& path, void*) {
    return path;
}

// Only files under the input's folder; the URIs were checked before tinygltf saw them.
bool readWholeFile(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user) {
    const auto* access = static_cast<const FileAccess*>(user);
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::weakly_canonical(path, ec);
    const std::filesystem::path folder = std::filesystem::weakly_canonical(access->folder, ec);
    const std::string f = folder.string(), p = full.string();
    if (ec || p.size() <= f.size() || p.compare(0, f.size(), f) != 0) {
        if (err) *err += "refused to open " + path + " outside the input's folder\n";
        return false;
    }
    std::FILE* file = std::fopen(p.c_str(), "rb");
    if (!file) {
        if (err) *err += "cannot open " + path + "\n";
        return false;
    }
    out->clear();
    unsigned char block[65536];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;)
        out->insert(out->end(), block, block + n);
    std::fclose(file);
    return true;
}

bool writeWholeFile(std::string*, const std::string&, const std::vector<unsigned char>&, void*) {
    return false;
}

// Images are not decoded: their bytes are kept as they are.
bool keepImageBytes(tinygltf::Image* image, const int, std::string*, std::string*, int, int,
                    const unsigned char* bytes, int size, void*) {
    image->image.assign(bytes, bytes + size);
    image->width = image->height = -1;
    return true;
}
// The extensions whose meaning the importer keeps or may ignore.
bool isHandled(const std::string& e) {
    static const char* const kHandled[] = {"KHR_lights_punctual",   "KHR_mesh_quantization",
                                           "KHR_texture_transform", "KHR_materials_emissive_strength",
                                           "KHR_materials_unlit",   "KHR_physics_rigid_bodies",
                                           "KHR_implicit_shapes"};
    for (const char* h : kHandled)
        if (e == h) return true;
    return false;
}

// The JSON of the document (of a .glb, its first chunk), for the checks made before tinygltf
// reads it.
std::string_view jsonChunkOf(std::string_view bytes) {
    if (bytes.size() >= 20 && bytes.substr(0, 4) == "glTF") {
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
        const std::uint32_t length = gmf::loadU32(b + 12);
        if (bytes.substr(16, 4) != "JSON" || length > bytes.size() - 20)
            fail("the .glb file's JSON chunk is damaged");
        return bytes.substr(20, length);
    }
    return bytes;
}

Json parseDocument(std::string_view jsonText) {
    Json doc = Json::parse(jsonText.begin(), jsonText.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) fail(kUnreadableJson);
    return doc;
}

Json checkDocument(std::string_view jsonText) {
    Json doc = parseDocument(jsonText);
    checkParsedDocument(doc);
    return doc;
}

void checkParsedDocument(const Json& doc) {
    if (doc.contains("extensionsRequired") && doc["extensionsRequired"].is_array())
        for (const Json& e : doc["extensionsRequired"]) {
            const std::string name = e.is_string() ? e.get<std::string>() : std::string("?");
            if (decodesCompression(name)) continue;
            if (name == "KHR_draco_mesh_compression" || name == "EXT_meshopt_compression" ||
                name == "KHR_meshopt_compression")
                fail("the file needs " + name + ", which this importer does not support");
            if (!isHandled(name))
                fail("the file needs the extension " + name + ", which this importer does not handle");
        }
    // Buffers are the files read; an image's URI is only a name for the model (images beside the
    // input are never opened).
    for (const char* list : {"buffers"}) {
        if (!doc.contains(list) || !doc[list].is_array()) continue;
        for (const Json& item : doc[list]) {
            if (!item.is_object() || !item.contains("uri") || !item["uri"].is_string()) continue;
            const std::string uri = item["uri"].get<std::string>();
            if (uri.rfind("data:", 0) == 0) continue;
            if (!isSafeRelativeUri(uri, true) || !isSafeRelativeUri(decodePercent(uri), false))
                fail("refused the URI \"" + uri + "\": only files in the input's folder are read");
        }
    }
}
}  // namespace gltf::importing
