// The binary model file from a Model: the chunks in the order and the forms that belmire
// compiles them, each size field filled by the registry's rule. A model read from a compiled
// file is written back to the same bytes.
#pragma once

#include <string>

#include "model/model.h"

namespace model {

// The whole file: "GMI", the version, MODEL_TYPE, the scenes, one material list with every
// top-level material, one object list. Absent names (nullopt) are written with a count of 0,
// present ones with their NUL. A list
// whose slot or count is 0 or less is no list. Unknown constraints keep their type and version
// with no body. A chunk too long for its size field (past 4 GiB) is refused: gmf::ChunkTooLarge.
std::string writeBinary(const Model& m);

}  // namespace model
