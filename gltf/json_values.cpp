// The model's values as the glTF document holds them.
#include "gltf/json_values.h"

#include <cstdint>
#include <limits>

#include "model/summary.h"

namespace gltf {

std::string utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned c = b[i];
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool ok = len > 0 && i + len <= n;
        for (std::size_t k = 1; ok && k < len; ++k) ok = (b[i + k] & 0xC0) == 0x80;
        if (ok && len > 1) {
            std::uint32_t cp = c & (0x7F >> len);
            for (std::size_t k = 1; k < len; ++k) cp = cp << 6 | (b[i + k] & 0x3F);
            const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
            ok = cp >= least[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (ok) {
            out.append(bytes.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

tinygltf::Value toValue(const Json& j) {
    switch (j.type()) {
        case Json::value_t::object: {
            tinygltf::Value::Object o;
            for (auto it = j.begin(); it != j.end(); ++it)
                if (!it.value().is_null()) o[utf8(it.key())] = toValue(it.value());
            return tinygltf::Value(std::move(o));
        }
        case Json::value_t::array: {
            tinygltf::Value::Array a;
            for (const Json& e : j) a.push_back(toValue(e));
            return tinygltf::Value(std::move(a));
        }
        case Json::value_t::string:
            return tinygltf::Value(utf8(j.get<std::string>()));
        case Json::value_t::boolean:
            return tinygltf::Value(j.get<bool>());
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: {
            const auto v = j.get<std::int64_t>();
            if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
                return tinygltf::Value(static_cast<int>(v));
            return tinygltf::Value(static_cast<double>(v));
        }
        case Json::value_t::number_float:
            return tinygltf::Value(j.get<double>());
        default:
            return tinygltf::Value();
    }
}

Json num(float v) {
    return model::jsonNumber(v);
}

std::string text(const model::OptName& n) {
    return n ? utf8(*n) : std::string();
}

Json rgbJson(const model::Rgb& c) {
    return {c.r, c.g, c.b};
}

Json tmJson(const model::NodeTM& tm) {
    Json rows = Json::array();
    for (const auto& row : tm.rows) rows.push_back({num(row[0]), num(row[1]), num(row[2])});
    return {{"name", tm.name ? Json(std::string(*tm.name)) : Json(nullptr)}, {"rows", rows}};
}

}  // namespace gltf
