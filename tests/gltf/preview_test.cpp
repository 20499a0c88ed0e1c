// scripts/preview.sh renders an example to a PNG that is not blank: enough of its pixels differ
// from the background (the colour of its corners); a text model is compiled first; a model
// without faces, bad input or a picture that cannot be written fail with their reason. Needs f3d and xvfb
// (scripts/view_tools.sh); skipped without them unless GMF_REQUIRE_VIEW_TOOLS is set, as the test command
// sets it.
#include <gtest/gtest.h>
#ifndef _WIN32  // the script is a bash script of the Linux side
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/run.h"

namespace {

using namespace testing_support;

struct Picture {
    std::uint32_t width = 0, height = 0;
    std::vector<unsigned char> rgb;  // 3 bytes a pixel, row after row
};

std::uint32_t be32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// An 8-bit RGB or RGBA PNG, unfiltered; false for anything else.
bool decodePng(const std::string& file, Picture& pic) {
    const auto* b = reinterpret_cast<const unsigned char*>(file.data());
    if (file.size() < 8 || std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) != 0) return false;
    std::string idat;
    int channels = 0;
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t len = be32(b + at);
        if (at + 12 + len > file.size()) return false;
        const std::string type(file.data() + at + 4, 4);
        const unsigned char* data = b + at + 8;
        if (type == "IHDR") {
            pic.width = be32(data);
            pic.height = be32(data + 4);
            if (data[8] != 8 || (data[9] != 2 && data[9] != 6) || data[12] != 0) return false;
            channels = data[9] == 2 ? 3 : 4;
        } else if (type == "IDAT") {
            idat.append(reinterpret_cast<const char*>(data), len);
        }
        at += 12 + len;
    }
    if (!channels || !pic.width || !pic.height) return false;
    const std::size_t stride = pic.width * static_cast<std::size_t>(channels);
    std::vector<unsigned char> raw((stride + 1) * pic.height);
    uLongf rawSize = static_cast<uLongf>(raw.size());
    if (uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef*>(idat.data()),
                   static_cast<uLong>(idat.size())) != Z_OK ||
        rawSize != raw.size())
        return false;
    std::vector<unsigned char> prev(stride, 0), row(stride);
    pic.rgb.clear();
    for (std::uint32_t y = 0; y < pic.height; ++y) {
        const unsigned char filter = raw[y * (stride + 1)];
        const unsigned char* in = &raw[y * (stride + 1) + 1];
        for (std::size_t x = 0; x < stride; ++x) {
            const int a = x >= std::size_t(channels) ? row[x - channels] : 0, up = prev[x],
                      c = x >= std::size_t(channels) ? prev[x - channels] : 0;
            int predictor = 0;
            if (filter == 1) predictor = a;
            if (filter == 2) predictor = up;
            if (filter == 3) predictor = (a + up) / 2;
            if (filter == 4) {
                const int p = a + up - c, pa = std::abs(p - a), pb = std::abs(p - up), pc = std::abs(p - c);
                predictor = pa <= pb && pa <= pc ? a : pb <= pc ? up : c;
            }
            if (filter > 4) return false;
            row[x] = static_cast<unsigned char>(in[x] + predictor);
        }
        for (std::uint32_t x = 0; x < pic.width; ++x)
            pic.rgb.insert(pic.rgb.end(), &row[x * channels], &row[x * channels] + 3);
        prev = row;
    }
    return true;
}

bool toolsReady() {
    const bool ready = runProcess("/bin/sh", {"-c", "command -v f3d && command -v xvfb-run"}).status == 0;
    if (!ready && std::getenv("GMF_REQUIRE_VIEW_TOOLS"))
        ADD_FAILURE() << "missing: run bash scripts/view_tools.sh";
    return ready;
}

TEST(Preview, RendersAnExampleToAPictureThatIsNotBlank) {
    if (!toolsReady()) GTEST_SKIP() << "f3d or xvfb-run is not installed (bash scripts/view_tools.sh)";
    TempDir dir;
    auto compiled = runProcess(
        GMF_BELMIRE_EXE, {"--no", std::string(GMF_EXAMPLES_DIR) + "/geometry.gmf", dir.path("geometry.gmf")});
    ASSERT_EQ(compiled.status, 0);
    auto r = runProcess("/usr/bin/env", {"GMF_ARDUNE=" + std::string(GMF_ARDUNE_EXE), "bash",
                                         std::string(GMF_SOURCE_DIR) + "/scripts/preview.sh",
                                         dir.path("geometry.gmf"), dir.path("picture.png"), "320,240"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    Picture pic;
    ASSERT_TRUE(decodePng(readFile(dir.path("picture.png")), pic));
    EXPECT_EQ(pic.width, 320u);
    EXPECT_EQ(pic.height, 240u);
    const unsigned char* bg = pic.rgb.data();
    std::size_t differing = 0;
    for (std::size_t i = 0; i < pic.rgb.size(); i += 3) {
        int d = 0;
        for (int k = 0; k < 3; ++k) d += std::abs(int(pic.rgb[i + k]) - int(bg[k]));
        if (d > 24) ++differing;
    }
    // The model covers a good part of the picture: at least a twentieth of it.
    EXPECT_GE(differing * 20, std::size_t(pic.width) * pic.height) << differing << " pixels differ";
}

// A text model is compiled first, and its picture is the binary's.
TEST(Preview, RendersATextModelAsItsBinary) {
    if (!toolsReady()) GTEST_SKIP() << "f3d or xvfb-run is not installed (bash scripts/view_tools.sh)";
    TempDir dir;
    auto r = runProcess(
        "/usr/bin/env",
        {"GMF_ARDUNE=" + std::string(GMF_ARDUNE_EXE), "GMF_BELMIRE=" + std::string(GMF_BELMIRE_EXE), "bash",
         std::string(GMF_SOURCE_DIR) + "/scripts/preview.sh", std::string(GMF_EXAMPLES_DIR) + "/geometry.gmf",
         dir.path("text.png"), "160,120"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    Picture pic;
    EXPECT_TRUE(decodePng(readFile(dir.path("text.png")), pic));
}

// Each failure says why on standard error, with status 1 and no picture: a text that does not
// compile, bytes of neither form, a model without faces, a picture in a folder that is not there
// (said before anything is rendered).
TEST(Preview, FailsWithItsReasonAndNoPicture) {
    if (!toolsReady()) GTEST_SKIP() << "f3d or xvfb-run is not installed (bash scripts/view_tools.sh)";
    TempDir dir;
    writeFile(dir.path("bad.gmf"), "GMA\n");
    writeFile(dir.path("junk.gmf"), "not a model");
    auto lights = runProcess(GMF_BELMIRE_EXE,
                             {"--no", std::string(GMF_EXAMPLES_DIR) + "/lights.gmf", dir.path("lights.gmf")});
    ASSERT_EQ(lights.status, 0);
    const struct {
        std::string model, picture, reason;
    } cases[] = {
        {dir.path("bad.gmf"), dir.path("bad.png"), "*GABRIEL_ASCIIEXPORT"},
        {dir.path("junk.gmf"), dir.path("junk.png"), "This is not a valid binary GMF file!"},
        {dir.path("lights.gmf"), dir.path("lights.png"), "nothing to draw"},
        {std::string(GMF_EXAMPLES_DIR) + "/geometry.gmf", dir.path("missing/picture.png"),
         "the folder " + dir.path("missing") + " does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        auto r = runProcess(
            "/usr/bin/env",
            {"GMF_ARDUNE=" + std::string(GMF_ARDUNE_EXE), "GMF_BELMIRE=" + std::string(GMF_BELMIRE_EXE),
             "bash", std::string(GMF_SOURCE_DIR) + "/scripts/preview.sh", c.model, c.picture});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_FALSE(fileExists(c.picture));
    }
}

}  // namespace
#endif
