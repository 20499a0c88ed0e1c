// The extras: every field of the model that glTF has no place for, kept in the extras of the
// root node (the version and the scenes) and of each object's node (its kind and fields).
#pragma once

#include <string>

#include "gltf/json_values.h"
#include "model/model.h"

namespace gltf {

// An object's node before its glTF content: the name (UTF-8), the parent's name ("" for
// none), the node transform (null for kinds without one, which the node's extras then do not
// hold) and the extras of its kind.
struct ObjectNode {
    std::string name;
    std::string parent;
    const model::NodeTM* tm = nullptr;
    Json extras = Json::object();
};

ObjectNode describeObject(const model::Object& object);

// The root node's extras: the model's version and every scene.
Json rootExtras(const model::Model& m);

}  // namespace gltf
