// The text form's reference, docs/TEXT_FORMAT.md and its manual page man/gmf.5, kept true: every
// keyword that the compiler's encoders read appears in both, and the page holds every section of
// the document.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <string>

#include "tests/support/run.h"

namespace {

using testing_support::readFile;

// The keywords in the string literals of belmire's sources: an asterisk and a word of capitals,
// digits and underscores, with the words of capitals that follow it after one blank ("*USE FAR
// ATTENUATION"); and the one keyword without an asterisk.
bool isCapital(char ch) {
    return ch >= 'A' && ch <= 'Z';
}
bool isKeywordChar(char ch) {
    return isCapital(ch) || (ch >= '0' && ch <= '9') || ch == '_';
}

std::set<std::string> encoderKeywords() {
    std::set<std::string> keywords{"USER DATA"};
    for (const auto& entry : std::filesystem::directory_iterator(std::string(GMF_SOURCE_DIR) + "/belmire")) {
        const std::string source = readFile(entry.path().string());
        for (std::size_t at = source.find("\"*"); at != std::string::npos; at = source.find("\"*", at + 1)) {
            std::size_t end = at + 2;
            if (end >= source.size() || !isCapital(source[end])) continue;
            while (end < source.size() && isKeywordChar(source[end])) ++end;
            // Words of capitals after one blank belong to it.
            for (;;) {
                std::size_t next = end + 1;
                while (next < source.size() && isCapital(source[next])) ++next;
                if (end < source.size() && source[end] == ' ' && next - end > 2) {
                    end = next;
                } else {
                    break;
                }
            }
            keywords.insert(source.substr(at + 1, end - at - 1));
        }
    }
    return keywords;
}

TEST(TextFormat, TheReferenceAndItsPageNameEveryKeywordOfTheEncoders) {
    const std::set<std::string> keywords = encoderKeywords();
    ASSERT_GT(keywords.size(), 150u);  // the pattern finds the encoders' keywords
    const std::string document = readFile(std::string(GMF_SOURCE_DIR) + "/docs/TEXT_FORMAT.md");
    const std::string page = readFile(std::string(GMF_SOURCE_DIR) + "/man/gmf.5");
    for (const std::string& k : keywords) {
        EXPECT_NE(document.find(k), std::string::npos) << k << " is not in docs/TEXT_FORMAT.md";
        EXPECT_NE(page.find(k), std::string::npos) << k << " is not in man/gmf.5";
    }
    // Each "## Heading" of the document is a section of the page.
    for (std::size_t at = document.find("\n## "); at != std::string::npos;
         at = document.find("\n## ", at + 1)) {
        const std::size_t end = document.find('\n', at + 4);
        std::string name = document.substr(at + 4, end - at - 4);
        for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        std::string section = "\n.SH ";
        section.append(name).push_back('\n');
        EXPECT_NE(page.find(section), std::string::npos) << name;
    }
}

}  // namespace
