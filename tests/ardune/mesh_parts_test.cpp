// Long lists are formatted in parts on several threads: the same text as entry after entry, the
// vertex normals still labelled from the faces, and an input that ends inside a list still ends
// with the error at the byte where it ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/bytes.h"
#include "tests/support/run.h"

namespace {

using testing_support::binaryFile;
using testing_support::Bytes;
using testing_support::decompileBytes;

constexpr int kFaces = 100000;  // enough for parts of every list on any machine with two cores

std::string fileWithMesh(const Bytes& meshBody) {
    Bytes tm = Bytes().chunk(gmf::ChunkType::NODE_TM, Bytes().opt("M").zeros(48));
    Bytes object = Bytes().chunk(
        gmf::ChunkType::GEOMOBJECT,
        Bytes().opt("M").u32(0).u8(0).append(tm).append(Bytes().chunk(gmf::ChunkType::MESH, meshBody)));
    return binaryFile().chunk(gmf::ChunkType::OBJECT_LIST, Bytes().i32(1).append(object)).data;
}

float value(int i, int k) {
    return static_cast<float>(i % 1000) / 8.0f - static_cast<float>(k) * 0.3f;
}

// kFaces vertices and faces, each face's corners i, i+1 and i+2 (mod kFaces), and normals.
Bytes meshBody() {
    Bytes b;
    b.i32(0).i32(kFaces).i32(kFaces).i32(0).i32(0).i32(0);
    for (int i = 0; i < kFaces; ++i) b.f32(value(i, 0)).f32(value(i, 1)).f32(value(i, 2));
    for (int i = 0; i < kFaces; ++i) b.i32(i).i32((i + 1) % kFaces).i32((i + 2) % kFaces).i32(i % 5);
    b.i32(0);  // no mapping channels
    for (int i = 0; i < kFaces; ++i)
        for (int k = 0; k < 12; ++k) b.f32(value(i, k));
    return b.i32(1);
}

std::string expectedLists() {
    std::string text = "\t\t\t*MESH_VERTEX_LIST\n\t\t\t{\n";
    char line[200];
    for (int i = 0; i < kFaces; ++i) {
        std::snprintf(line, sizeof line, "\t\t\t\t*MESH_VERTEX\t%i\t%f\t%f\t%f\n", i, double(value(i, 0)),
                      double(value(i, 1)), double(value(i, 2)));
        text += line;
    }
    text += "\t\t\t}\n\t\t\t*MESH_FACE_LIST\n\t\t\t{\n";
    for (int i = 0; i < kFaces; ++i) {
        std::snprintf(line, sizeof line,
                      "\t\t\t\t*MESH_FACE\t% 4i\tA:   %i\tB:   %i\tC:   %i\t*MESH_MTLID %i\n", i, i,
                      (i + 1) % kFaces, (i + 2) % kFaces, i % 5);
        text += line;
    }
    text += "\t\t\t}\n\t\t\t*MESH_NORMALS\n\t\t\t{\n";
    for (int i = 0; i < kFaces; ++i) {
        std::snprintf(line, sizeof line, "\t\t\t\t*MESH_FACENORMAL\t%i\t%f\t%f\t%f\n", i, double(value(i, 0)),
                      double(value(i, 1)), double(value(i, 2)));
        text += line;
        for (int k = 0; k < 3; ++k) {
            std::snprintf(line, sizeof line, "\t\t\t\t\t*MESH_VERTEXNORMAL\t%i\t%f\t%f\t%f\n",
                          (i + k) % kFaces, double(value(i, 3 + 3 * k)), double(value(i, 4 + 3 * k)),
                          double(value(i, 5 + 3 * k)));
            text += line;
        }
    }
    return text + "\t\t\t}\n\t\t\t*BACKFACE_CULL\t1\n";
}

TEST(MeshTextParts, SameTextAsEntryAfterEntry) {
    auto run = decompileBytes(fileWithMesh(meshBody()));
    ASSERT_EQ(run.status, 0) << run.console;
    const std::string lists = expectedLists();
    const std::size_t at = run.text.find("\t\t\t*MESH_VERTEX_LIST\n");
    ASSERT_NE(at, std::string::npos);
    EXPECT_TRUE(run.text.compare(at, lists.size(), lists) == 0) << "the lists differ";
}

TEST(MeshTextParts, InputEndingInsideALongListEndsAtItsByte) {
    const std::string whole = fileWithMesh(meshBody());
    // Cut inside face 70,000's normals: the lists before them are whole, the normals stop there.
    const std::size_t normalsEnd = whole.size() - 4;
    const std::size_t cut = normalsEnd - std::size_t(kFaces - 70000) * 48 + 20;
    auto run = decompileBytes(whole.substr(0, cut));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.console.find("Unexpected end of file at byte " + std::to_string(cut) +
                               " while reading a *MESH_VERTEXNORMAL value"),
              std::string::npos)
        << run.console;
    // Face 70,000's face normal was read whole; its first vertex normal was not.
    EXPECT_NE(run.text.find("\t\t\t\t*MESH_FACENORMAL\t70000\t"), std::string::npos);
    EXPECT_EQ(run.text.find("\t\t\t\t*MESH_FACENORMAL\t70001\t"), std::string::npos);
    EXPECT_EQ(run.text.substr(run.text.size() - 30).find("*MESH_VERTEXNORMAL\t70000"), std::string::npos);
}

}  // namespace
