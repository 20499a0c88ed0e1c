// The glTF reader: the file checked before the glTF library parses it (import_files.*), with
// our own file access and image loader; compressed meshes decoded (compression.*); then the
// Importer (importer.h) maps nodes, meshes, materials, lights and physics objects onto the
// model's objects, restoring what ardune's export keeps in extras.
#include "gltf/gltf_reader.h"

#include <tiny_gltf.h>

#include <filesystem>
#include <new>

#include "gltf/compression.h"
#include "gltf/import_files.h"
#include "gltf/importer.h"

namespace gltf {

using namespace importing;

bool readGltf(std::string_view bytes, const std::string& folder, const ImportOptions& options, Import& out,
              std::string& error) {
    try {
        checkDocument(jsonChunkOf(bytes));
        // The physics extensions read from the JSON itself: the glTF library drops empty objects.
        Json physics;
        if (jsonChunkOf(bytes).find("KHR_physics_rigid_bodies") != std::string_view::npos) {
            const std::string_view text = jsonChunkOf(bytes);
            physics = Json::parse(text.begin(), text.end(), nullptr, false);
            if (physics.is_discarded()) physics = Json();
        }
        std::string readable;
        if (readableByParser(bytes, jsonChunkOf(bytes), readable)) bytes = readable;
        tinygltf::TinyGLTF io;
        FileAccess access{folder.empty() ? std::filesystem::path(".") : std::filesystem::path(folder)};
        io.SetFsCallbacks({fileExists, expandPath, readWholeFile, writeWholeFile, &access});
        io.SetImageLoader(keepImageBytes, nullptr);
        tinygltf::Model doc;
        std::string err, warn;
        const std::string base = access.folder.string();
        bool ok = bytes.size() >= 4 && bytes.substr(0, 4) == "glTF"
                      ? io.LoadBinaryFromMemory(&doc, &err, &warn,
                                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                                static_cast<unsigned int>(bytes.size()), base)
                      : io.LoadASCIIFromString(&doc, &err, &warn, bytes.data(),
                                               static_cast<unsigned int>(bytes.size()), base);
        if (!ok) {
            while (!err.empty() && (err.back() == '\n' || err.back() == ' ')) err.pop_back();
            for (char& c : err)
                if (c == '\n') c = ';';
            error = err.empty() ? "the glTF file cannot be read" : err;
            return false;
        }
        if (const std::string failure = decodeCompressedMeshes(doc); !failure.empty()) fail(failure);
        Importer(doc, options, out).run(physics);
        return true;
    } catch (const Failure& f) {
        error = f.reason;
        return false;
    } catch (const std::bad_alloc&) {
        error = "not enough memory to import the file";
        return false;
    } catch (const std::exception& e) {
        error = std::string("the glTF file cannot be read: ") + e.what();
        return false;
    }
}

}  // namespace gltf
