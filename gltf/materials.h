// The materials: each model material as a metallic-roughness material, in one glTF form for
// each way a mesh uses it (with or without texture coordinates, one- or two-sided), its base
// colour texture referenced by file name, and every field of it kept in its extras.
#pragma once

#include <tiny_gltf.h>

#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "gltf/json_values.h"
#include "gltf/warnings.h"
#include "model/model.h"

namespace gltf {

double srgbToLinear(std::uint8_t c);

// A file name as a relative URI: a Windows or POSIX path's folders and name joined by "/" (a
// drive, a root and "." or ".." parts left out), every byte outside the unreserved set
// percent-encoded.
std::string fileUri(std::string_view path);

// Every field of the material and of its textures, and the number of its sub-materials.
Json materialRecord(const model::Material& m);

// The glTF forms of a model's materials, made as the meshes ask for them.
class MaterialForms {
public:
    MaterialForms(tinygltf::Model& doc, Warnings& warnings) : doc_(doc), warnings_(warnings) {}

    // Every material of the tree in order (a material, then its sub-materials).
    void collect(const std::vector<model::Material>& list);
    // The index of the material's form (made, with its image and texture, the first time).
    int formFor(const model::Material* mat, bool hasUv, bool doubleSided);
    // Every material in the file: those no mesh used in their plain form, in tree order.
    void addUnused();

private:
    tinygltf::Model& doc_;
    Warnings& warnings_;
    std::vector<const model::Material*> order_;
    std::unordered_map<const model::Material*, std::size_t> treeIndex_;  // each one's place in order_
    std::map<std::tuple<const model::Material*, bool, bool>, int> forms_;
};

}  // namespace gltf
