// The nodes' and the materials' extras cut out of the JSON text and parsed on their own: the cut
// leaves the document and the extras as the whole text parses them, refuses the layouts it does
// not read (the file is then read whole, to the same model), reads the extras into the glTF
// library's form, and still fails a file whose extras are no JSON as a file whose JSON cannot be
// read.
#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "ardune/views.h"
#include "common/little_endian.h"
#include "gltf/gltf_reader.h"
#include "gltf/import_extras_text.h"
#include "gltf/stored.h"
#include "model/writer.h"
#include "tests/support/bytes.h"
#include "tests/support/model_generator.h"
#include "tests/support/run.h"
#include "tests/support/scripted_ui.h"

namespace {

using namespace testing_support;
using Json = nlohmann::json;
using gltf::importing::cutExtras;
using gltf::importing::ExtrasText;

// A .glb with its JSON chunk replaced.
std::string withJson(const std::string& glb, std::string json) {
    return glbWithJson(glb, std::move(json));
}

std::string jsonOfGlb(const std::string& glb) {
    return glb.substr(20, gmf::loadU32(reinterpret_cast<const unsigned char*>(glb.data()) + 12));
}

TEST(ImportExtrasText, TheCutLeavesTheDocumentAndTheExtrasAsTheWholeTextParses) {
    const char* const texts[] = {
        R"({"nodes":[{"extras":{"a":1},"name":"x"},{"name":"y","extras":[1,{"}":"]"}],"mesh":0},)"
        R"({"name":"z"},{"extras":5}],"materials":[{"extras":"s\"}"},{}],"meshes":[{"extras":{"k":1}}]})",
        " {\n \"asset\" : {\"version\":\"2.0\", \"extras\": {\"k\":1}},\n \"nodes\" : [ { \"name\" : "
        "\"a\\\"b\" , \"extras\" : { \"x\" : [ ] } , \"children\" : [ 1 ] } , { \"extras\" : null } ] } ",
        R"({"nodes":[{"extensions":{"E":{"extras":1}},"extras":{"b":true,"c":[{"d":"{["}]}}]})",
        R"({"nodes":[{"name":"a\\","extras":{"p":"\\\"","q":"\u00e9"}}],"materials":[{"extras":{}}]})",
        R"({"materials":[{"name":"m","extras":{"name":"m"}}],"nodes":[]})",
        R"({"scenes":[{"nodes":[0]}],"nodes":[{}]})",
        R"({"nodes":[{"extras":{"a":"[{"}}],"buffers" : [{"byteLength":4}],"images":[{"uri":"a.png"}],)"
        R"("materials":[{"extras":1},{"extras":2}],"extensionsRequired":["KHR_lights_punctual"]})",
        "{}",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        ExtrasText cut;
        ASSERT_TRUE(cutExtras(text, cut));
        Json expected = Json::parse(text);
        for (const char* list : {"nodes", "materials"}) {
            const std::vector<std::string_view>& spans =
                std::string(list) == "nodes" ? cut.nodes : cut.materials;
            if (!expected.contains(list)) {
                EXPECT_TRUE(spans.empty());
                continue;
            }
            ASSERT_EQ(spans.size(), expected[list].size()) << list;
            for (std::size_t i = 0; i < spans.size(); ++i) {
                Json& element = expected[list][i];
                if (element.contains("extras")) {
                    EXPECT_EQ(Json::parse(spans[i]), element["extras"]) << list << " " << i;
                    element.erase("extras");
                } else {
                    EXPECT_TRUE(spans[i].empty()) << list << " " << i;
                }
            }
        }
        EXPECT_EQ(Json::parse(cut.rest), expected) << cut.rest;
        // The values kept aside, and the buffers' place in the rest.
        for (const auto& [key, aside] : {std::pair<const char*, std::string_view>{"buffers", cut.buffers},
                                         {"images", cut.images},
                                         {"extensionsRequired", cut.extensionsRequired}})
            if (expected.contains(key)) {
                EXPECT_EQ(Json::parse(aside), expected[key]) << key;
            } else {
                EXPECT_TRUE(aside.empty()) << key;
            }
        if (!cut.buffers.empty()) {
            EXPECT_EQ(cut.rest.substr(cut.buffersInRest, cut.buffers.size()), cut.buffers);
        }
    }
    // Layouts the cut does not read: the text is then read whole.
    const char* const refused[] = {
        R"({"nodes":[],"nodes":[{"extras":1}]})",
        R"({"nodes":[{"extras":1,"extras":2}]})",
        R"({"buffers":[],"nodes":[],"buffers":[]})",
        R"({"images":[],"images":[]})",
        R"({"nodes":[{"extr\u0061s":1}]})",
        R"({"\u006eodes":[{"extras":1}]})",
        R"({"nodes":[1]})",
        R"({"nodes":{"extras":1}})",
        R"([{"nodes":[]}])",
        "\xEF\xBB\xBF{}",
        R"({"nodes":[{"extras":{"a":1}])",
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        ExtrasText cut;
        EXPECT_FALSE(cutExtras(text, cut));
    }
}

// The extras as the import reads them are the glTF library's values as JSON (gltf::jsonOf),
// where the library reads them and where they are cut.
TEST(ImportExtrasText, TheExtrasComeInTheLibrarysForm) {
    const char* const values[] = {
        R"({"a":null,"b":[],"c":{},"d":[null,[],{}],"e":{"f":{"g":null}},"h":[1,null,2]})",
        R"({"big":4294967296,"huge":18446744073709551615,"neg":-2147483649,"i":-7,"u":3000000000})",
        R"({"f":0.1,"g":-0.0,"h":1e300,"i":1.0,"t":true,"n":false,"s":"\u00e9\"\\","o":[[1.5,2],[3]]})",
        R"([1,2])",
        R"({"a":[]})",
        R"(7)",
        R"("text")",
    };
    for (const char* value : values) {
        SCOPED_TRACE(value);
        const std::string text =
            std::string(R"({"asset":{"version":"2.0"},"nodes":[{"extras":)") + value + "}]}";
        tinygltf::TinyGLTF io;
        tinygltf::Model doc;
        std::string err, warn;
        ASSERT_TRUE(
            io.LoadASCIIFromString(&doc, &err, &warn, text.data(), static_cast<unsigned>(text.size()), "."))
            << err;
        Json library =
            doc.nodes[0].extras.Type() == tinygltf::NULL_TYPE ? Json() : gltf::jsonOf(doc.nodes[0].extras);
        Json ours = Json::parse(value);
        gltf::importing::toLibraryForm(ours);
        // The same text: 1 and 1.0 are equal as JSON but not as the fingerprint's text.
        EXPECT_EQ(ours.dump(), library.dump());
    }
}

// The fingerprint of fields already in the canonical form is taken member by member; it is the
// one of the same fields with nulls and empty members besides them, which are canonicalised
// whole.
TEST(ImportExtrasText, TheFingerprintOfCanonicalFieldsIsTheOneOfTheWholeDump) {
    const Json fields[] = {
        Json::parse(R"({"name":"a\"\\\u00e9\u0001","f":0.1,"big":1e300,"neg":-0.0,"i":-5,"u":4000000000,)"
                    R"("rows":[[1.5,2],[3]],"o":{"z":1,"a":"b"},"stored":{"bufferView":3,"fields":"x"}})"),
        Json::parse(R"({"stored":{"bufferView":1}})"),
        Json::parse(R"({"kind":"GEOMOBJECT","t":true})"),
    };
    for (const Json& f : fields) {
        SCOPED_TRACE(f.dump());
        Json padded = f;
        padded["zz"] = nullptr;
        padded["empty"] = Json::array();
        padded["nested"] = {{"x", nullptr}, {"y", Json::object()}};
        EXPECT_EQ(gltf::fieldsFingerprint(f), gltf::fieldsFingerprint(padded));
        Json other = f;
        other["added"] = 1;
        EXPECT_NE(gltf::fieldsFingerprint(f), gltf::fieldsFingerprint(other));
    }
}

bool import(const std::string& bytes, gltf::Import& in, std::string& error, bool ignoreExtras = false) {
    gltf::ImportOptions options;
    options.ignoreExtras = ignoreExtras;
    return gltf::readGltf(bytes, ".", options, in, error);
}

// Generated models' .glb (stored bytes, fields alone, extras ignored), as .glb and as .gltf with a
// data URI, read with the extras cut and read whole (a top-level key written with an escape,
// which the cut does not read): the same model.
TEST(ImportExtrasText, TheCutAndTheWholeTextGiveTheSameModel) {
    for (std::uint64_t seed = 91'001; seed < 91'013; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::string generated = gen::writeModel(gen::generateModel(seed, {}));
        CompileRun compiled = compileText(decompileBytes(generated, true).text);
        ASSERT_EQ(compiled.status, 0);
        const std::string glb = glbOf(compiled.binary);
        Json doc = Json::parse(jsonOfGlb(glb));
        // The stored bytes dropped, and kept but refused (their fingerprint no longer matches):
        // the fields then speak, parsed again from their text where the cut kept only what the
        // check of the stored bytes reads.
        Json fieldsOnly = doc, refused = doc;
        for (Json& node : fieldsOnly["nodes"])
            if (node.contains("extras")) node["extras"].erase("stored");
        for (Json& node : refused["nodes"])
            if (node.contains("extras") && node["extras"].contains("stored"))
                node["extras"]["stored"]["fields"] = "0123456789abcdef";
        for (const Json& d : {doc, fieldsOnly, refused}) {
            // The first key's first letter as an escape.
            const std::string text = d.dump();
            ASSERT_EQ(text.substr(0, 2), "{\"");
            static constexpr char kHex[] = "0123456789abcdef";
            const auto c = static_cast<unsigned char>(text[2]);
            const std::string whole = std::string("{\"\\u00") + kHex[c >> 4] + kHex[c & 15] + text.substr(3);
            ExtrasText cut;
            ASSERT_TRUE(cutExtras(text, cut));
            ASSERT_FALSE(cutExtras(whole, cut));
            for (bool ignoreExtras : {false, true}) {
                gltf::Import a, b;
                std::string error;
                ASSERT_TRUE(import(withJson(glb, text), a, error, ignoreExtras)) << error;
                ASSERT_TRUE(import(withJson(glb, whole), b, error, ignoreExtras)) << error;
                EXPECT_TRUE(model::writeBinary(a.model) == model::writeBinary(b.model));
                EXPECT_EQ(a.warnings, b.warnings);
            }
        }
        gltf::Import in;
        std::string error;
        ASSERT_TRUE(import(glb, in, error)) << error;
        EXPECT_TRUE(model::writeBinary(in.model) == compiled.binary);
        if (HasFailure()) return;
    }
}

// A model of many small objects, whose JSON without the extras is over 1 MiB and whose buffer
// is over 1 MiB: its rest parsed beside the library's parse and the buffer's stand-in written
// into its text; the same model as read whole, and the binary back byte for byte.
TEST(ImportExtrasText, ManyObjectsGiveTheSameModelWhenTheRestIsReadSideBySide) {
    gen::GeneratorOptions o;
    o.junk = o.outOfTableCodes = o.negativeCounts = o.inexactFloats = o.textChanging = false;
    o.objects = {3000, 3000};
    o.materials = {300, 300};
    o.materialDepth = 0;
    o.vertices = o.textureVertices = {4, 24};
    o.faces = {4, 32};
    o.wildIndices = false;
    o.consistentReferences = true;
    CompileRun compiled = compileText(decompileBytes(gen::writeModel(gen::generateModel(17, o)), true).text);
    ASSERT_EQ(compiled.status, 0);
    const std::string glb = glbOf(compiled.binary);
    const std::string json = jsonOfGlb(glb);
    ExtrasText cut;
    ASSERT_TRUE(cutExtras(json, cut));
    ASSERT_GT(cut.rest.size(), 1u << 20);
    ASSERT_GT(glb.size() - json.size(), 1u << 20);
    gltf::Import fromCut, whole;
    std::string error;
    ASSERT_TRUE(import(glb, fromCut, error)) << error;
    EXPECT_TRUE(model::writeBinary(fromCut.model) == compiled.binary);
    ASSERT_EQ(json.substr(0, 2), "{\"");
    static constexpr char kHex[] = "0123456789abcdef";
    const auto c = static_cast<unsigned char>(json[2]);
    ASSERT_TRUE(import(withJson(glb, std::string("{\"\\u00") + kHex[c >> 4] + kHex[c & 15] + json.substr(3)),
                       whole, error))
        << error;
    EXPECT_TRUE(model::writeBinary(whole.model) == compiled.binary);
}

// Materials whose records are equal are one material again, those of one name but other fields
// are not, and records whose name is no string are matched too (the records without the
// export's tree, as another program writes them again).
TEST(ImportExtrasText, EqualMaterialRecordsAreOneMaterial) {
    Json materials = Json::array();
    for (const char* record :
         {R"({"name":"a","shine":1})", R"({"name":"a","shine":2})", R"({"name":"a","shine":1})",
          R"({"name":5,"shine":3})", R"({"name":5.0,"shine":3})", R"({"name":"b"})"})
        materials.push_back({{"extras", Json::parse(record)}});
    const Json doc = {{"asset", {{"version", "2.0"}}}, {"materials", materials}};
    gltf::Import in;
    std::string error;
    ASSERT_TRUE(import(doc.dump(), in, error)) << error;
    ASSERT_EQ(in.model.materials.size(), 4u);
    EXPECT_EQ(in.model.materials[0].shine, 1);
    EXPECT_EQ(in.model.materials[1].shine, 2);
    EXPECT_EQ(in.model.materials[2].shine, 3);
    EXPECT_EQ(in.model.materials[3].name, "b");
}

// Extras that are no JSON make the file one whose JSON cannot be read, said before any other
// failure, also where they are parsed on the pool while the rest is read.
TEST(ImportExtrasText, ExtrasThatAreNoJsonFailTheFile) {
    auto withNodes = [](std::size_t count, const std::string& lastExtras, const std::string& besides) {
        std::string text = R"({"asset":{"version":"2.0"})" + besides + R"(,"nodes":[)";
        const std::string filler(600, 'x');
        for (std::size_t i = 0; i + 1 < count; ++i) text += R"({"extras":{"s":")" + filler + "\"}},";
        return text + R"({"extras":)" + lastExtras + "}]}";
    };
    std::string big;
    for (int i = 0; i < 300'000; ++i) big += "0.5,";
    const struct {
        const char* what;
        std::string file;
        const char* reason;
    } cases[] = {
        {"a bad number", withNodes(1, R"({"a":1.})", ""), "its JSON cannot be read"},
        {"a bad word", withNodes(1, R"({"a":tru})", ""), "its JSON cannot be read"},
        {"a material's", withNodes(1, "{}", R"(,"materials":[{"extras":{"a":1}},{"extras":{"a":[1,]}}])"),
         "its JSON cannot be read"},
        {"a required extension besides", withNodes(1, R"({"a":-})", R"(,"extensionsRequired":["EXT_x"])"),
         "its JSON cannot be read"},
        {"a node twice in the scene besides", withNodes(2, "[1 2]", R"(,"scenes":[{"nodes":[0,0]}])"),
         "its JSON cannot be read"},
        {"the same, the extras good", withNodes(2, "[1,2]", R"(,"scenes":[{"nodes":[0,0]}])"),
         "appears twice in the scene's hierarchy"},
        {"many extras, the last bad", withNodes(4000, R"({"a":[1,]})", R"(,"extensionsRequired":["EXT_x"])"),
         "its JSON cannot be read"},
        {"many extras, all good", withNodes(4000, R"({"a":[1]})", R"(,"extensionsRequired":["EXT_x"])"),
         "needs the extension EXT_x"},
        // A rest of its own of more than 1 MiB, which is parsed beside the library's parse.
        {"a long rest that is no JSON",
         withNodes(2, "{}", R"(,"extensionsRequired":["EXT_x"],"big":[)" + big + "0 0]"),
         "its JSON cannot be read"},
        {"a long rest, the extras no JSON",
         withNodes(2, "[1,]", R"(,"extensionsRequired":["EXT_x"],"big":[)" + big + "0]"),
         "its JSON cannot be read"},
        {"a long rest of JSON", withNodes(2, "{}", R"(,"extensionsRequired":["EXT_x"],"big":[)" + big + "0]"),
         "needs the extension EXT_x"},
        {"a long rest, its buffers no JSON",
         withNodes(2, "{}", R"(,"buffers":[{"a":}]  ,"big":[)" + big + "0]"), "its JSON cannot be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExtrasText cut;
        ASSERT_TRUE(cutExtras(c.file, cut));
        gltf::Import in;
        std::string error;
        EXPECT_FALSE(import(c.file, in, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

}  // namespace
