// The model's values as the glTF document holds them: names as UTF-8, floats and colours as
// JSON, and JSON as tinygltf's values (extras).
#pragma once

#include <tiny_gltf.h>

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "model/model.h"

namespace gltf {

using Json = nlohmann::ordered_json;

// glTF is UTF-8 throughout; names are whatever bytes the model holds. Invalid sequences become
// U+FFFD, as the JSON library's own replacement does.
std::string utf8(std::string_view bytes);

// The JSON as a tinygltf value: keys and strings made UTF-8, null members left out, integers
// beyond int as doubles.
tinygltf::Value toValue(const Json& j);

// A float as the summary writes it.
Json num(float v);
// An optional name as UTF-8; "" when there is none.
std::string text(const model::OptName& n);
Json rgbJson(const model::Rgb& c);
// A node transform: its name (null when it has none) and its four rows.
Json tmJson(const model::NodeTM& tm);

template <std::size_t N>
Json floats(const float (&v)[N]) {
    Json a = Json::array();
    for (float f : v) a.push_back(num(f));
    return a;
}

}  // namespace gltf
