// The summary of a model (--info): one JSON document, and the same facts as text.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "model/model.h"

namespace model {

// The document's shape (every key is always present; a field that may be absent is null):
// {
//   "version": int,
//   "scenes": [{"fileName", "firstFrame", "lastFrame", "frameSpeed", "ticksPerFrame"}],
//   "materials": [material], where material is
//     {"name", "class", "textures": [{"name", "bitmap", "slot"}], "subMaterials": [material]}
//     and slot is "diffuse", "selfIllum" or "opacity",
//   "objects": [{"kind": the chunk keyword, "name": string|null, "parent": string|null,
//                "mesh": null | {"vertices", "faces", "textureVertices", "colourVertices",
//                                "mappingChannels"}}],
//   "totals": {"objects", "meshes", "vertices", "faces", "textureVertices", "colourVertices",
//              "mappingChannels", "materials", "textures"},
//   "bounds": null | {"min": [x, y, z], "max": [x, y, z]}
// }
// Materials and textures in the totals count sub-materials at every depth. Bounds cover every
// mesh's vertex positions as stored (NaN ignored); null when there is none. Numbers are the
// shortest decimals that read back as the stored float32.
nlohmann::ordered_json summaryOf(const Model& model);

// A float as the shortest decimal that reads back as it (null when not finite).
nlohmann::ordered_json jsonNumber(float v);

// The document as pretty JSON, invalid UTF-8 in names replaced, with a final line end.
std::string summaryJson(const nlohmann::ordered_json& summary);
// The same facts as lines of text.
std::string summaryText(const nlohmann::ordered_json& summary);

}  // namespace model
