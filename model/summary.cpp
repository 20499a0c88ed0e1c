/*
 * Reduces a Model to one ordered JSON document and renders that document as JSON or as text.
 * summaryOf walks the materials and then the objects, while the helpers add to one shared Totals
 * and one shared Bounds by reference, so both are written to the document only after the walks.
 * The text side reads the document and not the model, so a key renamed in the builders must be
 * renamed in the text functions too.
 */
#include "model/summary.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace model {
namespace {

using Json = nlohmann::ordered_json;

}  // namespace

// Held as the double of that decimal, so that the document shows 0.1 and not 0.10000000149011612.
Json jsonNumber(float v) {
    if (!std::isfinite(v)) return nullptr;
    char buf[32];
    // The float overload gives the fewest digits that tell v from other floats. The longest such
    // text is well under 32 characters, so the error code is not looked at.
    auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    double d = 0;
    std::from_chars(buf, end, d);
    return d;
}

namespace {

Json number(float v) {
    return jsonNumber(v);
}

// An absent name becomes null while an empty one stays "", and nameText relies on that difference
// to print "(null)".
Json name(const OptName& n) {
    if (!n) return nullptr;
    return std::string(*n);
}

// Any slot other than 5 and 6 falls to "diffuse", so slots 1 and 7 read alike in the document.
std::string_view slotWord(std::int32_t slot) {
    if (slot == 5) return "selfIllum";
    if (slot == 6) return "opacity";
    return "diffuse";
}

struct Totals {
    std::size_t objects = 0, meshes = 0, vertices = 0, faces = 0, tverts = 0, cverts = 0, channels = 0;
    std::size_t materials = 0, textures = 0;
};

// Counts the material itself and then recurses with the same totals. A material with two
// sub-materials of one texture each adds 3 to materials and 2 to textures.
Json materialOf(const Material& m, Totals& totals) {
    ++totals.materials;
    // Json::array() makes a material without textures print [], where a default Json would print
    // null.
    Json textures = Json::array();
    for (const Texture& t : m.textures) {
        ++totals.textures;
        textures.push_back({{"name", t.mapName}, {"bitmap", t.bitmap}, {"slot", slotWord(t.slot)}});
    }
    Json subs = Json::array();
    for (const Material& s : m.subMaterials) subs.push_back(materialOf(s, totals));
    return {{"name", m.name}, {"class", m.materialClass}, {"textures", textures}, {"subMaterials", subs}};
}

// The box starts inside out, min at +infinity and max at -infinity, so the first finite value
// replaces both. Until any is set the limits mean nothing.
struct Bounds {
    float min[3], max[3];
    bool any = false;
    Bounds() {
        for (int i = 0; i < 3; ++i) {
            min[i] = std::numeric_limits<float>::infinity();
            max[i] = -std::numeric_limits<float>::infinity();
        }
    }
    void add(const ListView& vertices) {
        for (std::size_t i = 0; i < vertices.size(); ++i) {
            for (int k = 0; k < 3; ++k) {
                const float v = vertices.floatAt(i, static_cast<std::size_t>(k));
                // NaN is dropped by component, not by vertex: (NaN, 2, 3) still widens y and z. If
                // x is NaN in every vertex, its limits stay infinite and number() turns them into
                // null.
                if (std::isnan(v)) continue;
                any = true;
                if (v < min[k]) min[k] = v;
                // Not an else branch, because the first value on an axis has to set both min and
                // max.
                if (v > max[k]) max[k] = v;
            }
        }
    }
};

// Visitor for std::visit with one overload for each kind of object. The calls are const yet still
// change the caller's Totals and Bounds, because the members are references.
struct ObjectSummary {
    Totals& totals;
    Bounds& bounds;

    // Lays down all four keys with "mesh" as null, so the kinds without a mesh have the same shape
    // as a GEOMOBJECT.
    Json head(std::string_view kind, const OptName& n, Json parent = nullptr) const {
        return {{"kind", kind}, {"name", name(n)}, {"parent", std::move(parent)}, {"mesh", nullptr}};
    }
    Json operator()(const GeomObject& g) const {
        Json o = head("GEOMOBJECT", g.name, name(g.parent));
        const Mesh& m = g.mesh;
        ++totals.meshes;
        totals.vertices += m.vertices.size();
        totals.faces += m.faces.size();
        totals.tverts += m.tverts.size();
        totals.cverts += m.cverts.size();
        totals.channels += m.channels.size();
        bounds.add(m.vertices);
        // Replaces the null set by head(); the key keeps its place in the ordered object.
        o["mesh"] = {{"vertices", m.vertices.size()},
                     {"faces", m.faces.size()},
                     {"textureVertices", m.tverts.size()},
                     {"colourVertices", m.cverts.size()},
                     {"mappingChannels", m.channels.size()}};
        return o;
    }
    Json operator()(const Light& l) const { return head("LIGHT", l.name); }
    Json operator()(const AttachmentPt& a) const { return head("GMID_ATTACHMENTPT", a.name); }
    Json operator()(const SimObject& s) const { return head("GMID_HAVOK_SIMOBJECT", s.name); }
    Json operator()(const RBCollection& c) const { return head("GMID_HAVOK_RBCOLLECTION", c.name); }
    Json operator()(const ConstraintSolver& s) const { return head("GMID_HAVOK_CONSTRAINTSOLVER", s.name); }
    Json operator()(const AngularDashpot& a) const { return head("GMID_HAVOK_ANGULAR_DASHPOT", a.name); }
};

// A number of the document as the text shows it: integers as they are, floats shortest.
std::string numberText(const Json& v) {
    // jsonNumber stores infinities as null as well, so they also print as "nan" here.
    if (v.is_null()) return "nan";
    if (v.is_number_integer()) return v.dump();
    char buf[32];
    // Going back to float before printing keeps the digits short. A whole value such as 3.0 comes
    // out as "3" here, while the JSON form shows 3.0.
    auto end = std::to_chars(buf, buf + sizeof buf, static_cast<float>(v.get<double>())).ptr;
    return std::string(buf, end);
}

std::string nameText(const Json& v) {
    return v.is_null() ? "(null)" : v.get<std::string>();
}

// Prints a material and its sub-materials depth first, the label growing by one index at each
// level. The second sub-material of the first material has label "0.1" and depth 2, so its line is
// indented by four spaces.
void materialText(std::string& out, const Json& m, const std::string& label, int depth) {
    const std::string indent(static_cast<std::size_t>(2 * depth), ' ');
    out += indent + "[" + label + "] " + m["name"].get<std::string>() + " (" + m["class"].get<std::string>() +
           ")\n";
    for (const Json& t : m["textures"])
        out += indent + "    texture " + t["name"].get<std::string>() + ": " +
               t["bitmap"].get<std::string>() + " (" + t["slot"].get<std::string>() + ")\n";
    std::size_t i = 0;
    for (const Json& s : m["subMaterials"])
        materialText(out, s, label + "." + std::to_string(i++), depth + 1);
}

std::string vectorText(const Json& v) {
    std::string out = "(";
    for (std::size_t i = 0; i < 3; ++i) {
        if (i) out += ", ";
        out += numberText(v[i]);
    }
    out += ")";
    return out;
}

}  // namespace

Json summaryOf(const Model& model) {
    Totals totals;
    Bounds bounds;
    Json scenes = Json::array();
    for (const Scene& s : model.scenes)
        scenes.push_back({{"fileName", s.fileName},
                          {"firstFrame", s.firstFrame},
                          {"lastFrame", s.lastFrame},
                          {"frameSpeed", s.frameSpeed},
                          {"ticksPerFrame", s.ticksPerFrame}});
    Json materials = Json::array();
    for (const Material& m : model.materials) materials.push_back(materialOf(m, totals));
    Json objects = Json::array();
    for (const Object& o : model.objects) objects.push_back(std::visit(ObjectSummary{totals, bounds}, o));
    totals.objects = model.objects.size();
    // Keys are kept in the order they are first assigned, so these statements fix the layout of
    // the printed document.
    Json doc;
    doc["version"] = model.version;
    doc["scenes"] = scenes;
    doc["materials"] = materials;
    doc["objects"] = objects;
    doc["totals"] = {{"objects", totals.objects},          {"meshes", totals.meshes},
                     {"vertices", totals.vertices},        {"faces", totals.faces},
                     {"textureVertices", totals.tverts},   {"colourVertices", totals.cverts},
                     {"mappingChannels", totals.channels}, {"materials", totals.materials},
                     {"textures", totals.textures}};
    doc["bounds"] = nullptr;
    if (bounds.any) {
        // Pairs that begin with a string become an object, while the three bare numbers in the
        // inner braces become an array.
        doc["bounds"] = {
            {"min", {number(bounds.min[0]), number(bounds.min[1]), number(bounds.min[2])}},
            {"max", {number(bounds.max[0]), number(bounds.max[1]), number(bounds.max[2])}},
        };
    }
    return doc;
}

std::string summaryJson(const Json& summary) {
    // The replace handler matters: the default one throws on invalid UTF-8. Passing false for
    // ensure_ascii leaves other characters unescaped.
    return summary.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Expects a document built by summaryOf: operator[] on a const Json must not be given a missing
// key, and get<std::string> throws on another type. Names are copied byte for byte, without the
// replacement summaryJson makes.
std::string summaryText(const Json& s) {
    std::string out = "Version " + s["version"].dump() + "\n";
    for (const Json& sc : s["scenes"])
        out += "Scene " + sc["fileName"].get<std::string>() + ": frames " + sc["firstFrame"].dump() + " to " +
               sc["lastFrame"].dump() + ", " + sc["frameSpeed"].dump() + " frames a second, " +
               sc["ticksPerFrame"].dump() + " ticks a frame\n";
    // Counts top-level materials only, so it can be lower than the figure in the totals line.
    out += "Materials: " + std::to_string(s["materials"].size()) + "\n";
    std::size_t i = 0;
    for (const Json& m : s["materials"]) materialText(out, m, std::to_string(i++), 1);
    out += "Objects: " + std::to_string(s["objects"].size()) + "\n";
    for (const Json& o : s["objects"]) {
        out += "  " + o["kind"].get<std::string>() + " " + nameText(o["name"]);
        if (!o["parent"].is_null()) out += ", parent " + o["parent"].get<std::string>();
        if (const Json& m = o["mesh"]; !m.is_null())
            out += ": " + m["vertices"].dump() + " vertices, " + m["faces"].dump() + " faces, " +
                   m["textureVertices"].dump() + " texture vertices, " + m["colourVertices"].dump() +
                   " colour vertices, " + m["mappingChannels"].dump() + " mapping channels";
        out += "\n";
    }
    const Json& t = s["totals"];
    out += "Totals: " + t["objects"].dump() + " objects, " + t["meshes"].dump() + " meshes, " +
           t["vertices"].dump() + " vertices, " + t["faces"].dump() + " faces, " +
           t["textureVertices"].dump() + " texture vertices, " + t["colourVertices"].dump() +
           " colour vertices, " + t["mappingChannels"].dump() + " mapping channels, " +
           t["materials"].dump() + " materials, " + t["textures"].dump() + " textures\n";
    if (s["bounds"].is_null())
        out += "Bounds: none\n";
    else
        out += "Bounds: " + vectorText(s["bounds"]["min"]) + " to " + vectorText(s["bounds"]["max"]) + "\n";
    return out;
}

}  // namespace model
