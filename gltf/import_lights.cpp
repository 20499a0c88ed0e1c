// Lights: KHR_lights_punctual's lights become omni lights (spot and directional ones counted),
// their colour made sRGB and their intensity divided by the export's rule and scaled; the
// export's extras restore every field of the format's light.
#include "gltf/importer.h"

namespace gltf::importing {

void Importer::light(const tinygltf::Node& n, const Json* extras, const Record& r, const std::string& kind,
                     const model::NodeTM& placed) {
    auto light = n.extensions.find("KHR_lights_punctual");
    model::Light l;
    l.name = nodeName(n, !kind.empty(), false);
    l.tm = scaled(placed);
    l.tm.name = l.name;
    l.useLight = 1;
    l.aspect = 1;
    l.attnEnd = 200;
    l.tdist = 240;
    l.attnStart = 0;
    if (light != n.extensions.end() && light->second.Has("light")) {
        const int li = light->second.Get("light").GetNumberAsInt();
        if (li >= 0 && static_cast<std::size_t>(li) < doc_.lights.size()) {
            const tinygltf::Light& gl = doc_.lights[static_cast<std::size_t>(li)];
            if (gl.type != "point") ++counts_.omniLights;
            if (gl.color.size() == 3)
                l.colour = {linearToSrgbByte(gl.color[0]), linearToSrgbByte(gl.color[1]),
                            linearToSrgbByte(gl.color[2])};
            l.intensity = static_cast<float>(gl.intensity / kCandelaPerIntensity * o_.lightScale);
            if (gl.range > 0) l.attnEnd = static_cast<float>(gl.range);
        }
    }
    if (kind == "LIGHT") {
        l.tm = tmFromExtras(*extras, l.name, l.tm);
        l.type = r.i("type");
        l.shadows = r.i("shadows");
        l.useLight = r.i("useLight");
        l.colour = rgbOf(r.at("colour"));
        l.intensity = r.f("intensity");
        l.aspect = r.f("aspect");
        l.attnStart = r.f("attnStart");
        l.attnEnd = r.f("attnEnd");
        l.tdist = r.f("tdist");
        l.useFarAttenuation = r.i("useFarAttenuation");
    }
    m_.objects.emplace_back(l);
}

}  // namespace gltf::importing
