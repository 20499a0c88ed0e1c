#include "platform/io/replacement_refusal.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/model_form.h"
#include "platform/io/utf8_path.h"

namespace gmf {
namespace fs = std::filesystem;

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    bool same = fs::equivalent(pathOf(a), pathOf(b), ec);
    return !ec && same;
}

std::optional<std::string> refuseReplacement(const std::string& input, const std::string& output,
                                             std::string_view protectedMagic, std::string_view program,
                                             std::string_view writes, bool force) {
    if (output == "-") return std::nullopt;
    if (input != "-" && sameFile(input, output))
        return "the output " + output + " is the input file itself; give another output file";
    if (force) return std::nullopt;
    std::error_code ec;
    if (!fs::is_regular_file(pathOf(output), ec)) return std::nullopt;
    std::FILE* f = openUtf8(output, "rb");
    if (!f) return std::nullopt;  // the output's own checks say why it cannot be written
    char head[256];
    std::size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    const std::string_view start(head, n);
    const bool protectedForm = protectedMagic == "GMI" ? isBinaryModel(start) : isTextModel(start);
    if (!protectedForm) return std::nullopt;
    std::string kind = protectedMagic == "GMI" ? "binary" : "ASCII";
    return output + " is " + (kind == "ASCII" ? "an " : "a ") + kind + " GMF model file (it begins with \"" +
           std::string(protectedMagic) + "\"), which " + std::string(program) + " would replace with " +
           std::string(writes) + "; give another output file, or --force to replace it";
}

}  // namespace gmf
