// glTF 2.0 (.glb, or .gltf with its files beside it or data URIs) read into a Model, which
// model::writeBinary writes as the binary form. The mapping is written in docs/ARCHITECTURE.md.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/model.h"

namespace gltf {

enum class TextureFiles {
    Extract,    // embedded images are written beside the output; the model names those files
    Reference,  // the model names the image's URI (or its name), nothing is written
};

struct ImportOptions {
    int scene = -1;         // the scene to import; -1 the file's default (or the first)
    double scale = 1;       // positions and node positions times this
    double lightScale = 1;  // a light's intensity times this (where no extras hold it)
    TextureFiles textures = TextureFiles::Extract;
    std::string texturePrefix;          // put before every texture file name written into the model
    std::string imageStem = "texture";  // extracted images are named STEM_N.EXT
    bool ignoreExtras = false;          // the fields that ardune's export keeps in extras are not read
    bool leaveForExit = false;          // a single run: what the import made is left for the process's
                                        // end to free, not freed on its clock
};

// An embedded image to be written beside the output, under the name the model gives it (without
// the prefix).
struct ImportedImage {
    std::string fileName;
    std::string bytes;
};

struct Import {
    model::Model model;
    std::vector<ImportedImage> images;
    // One line per kind of loss, with its count, ending in a newline each.
    std::string warnings;
};

// Reads the file's bytes. folder is where its relative URIs are found; no file outside it is
// opened (absolute paths, "..", "file:" and other schemes are refused). False with a one-line
// reason in error when the file cannot be imported.
bool readGltf(std::string_view bytes, const std::string& folder, const ImportOptions& options, Import& out,
              std::string& error);

}  // namespace gltf
