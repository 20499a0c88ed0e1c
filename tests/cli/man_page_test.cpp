// The manual pages, written at build time from each program's --help, against --help itself:
// the same options, the version of the build, and no option named anywhere in the pages (the
// examples, the file forms) that the program does not have.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "tests/support/run.h"

namespace {

using testing_support::readFile;
using testing_support::runProcess;

using Names = std::set<std::string>;

bool isNameChar(char ch) {
    return std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '?';
}

// Adds the option names in text: "-q", "--quiet", a dash or two and a letter or digit after a
// blank, a comma or a bracket ("-" alone, standard input, is a path; "keyword-text" no option).
void addNames(std::string_view text, Names& names) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '-' || (i > 0 && !std::strchr(" \t\n,[(|", text[i - 1]))) continue;
        const std::size_t dashes = i + 1 < text.size() && text[i + 1] == '-' ? 2 : 1;
        if (i + dashes >= text.size() || !isNameChar(text[i + dashes]) || text[i + dashes] == '-') continue;
        std::size_t end = i + dashes;
        while (end < text.size() && isNameChar(text[end])) ++end;
        names.insert(std::string(text.substr(i, end - i)));
        i = end;
    }
}

// The options that --help defines: its indented lines that begin with a dash, up to the gap
// before the description ("  -y,--yes Excludes: --no     Answer Yes ...").
Names helpOptions(const std::string& help) {
    Names names;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t first = line.find_first_not_of(' ');
        if (first == 0 || first == std::string::npos || line[first] != '-') continue;
        addNames(line.substr(first, line.find("  ", first) - first), names);
    }
    return names;
}

// The page's text without roff's escapes for dashes and fonts.
std::string plainRoff(std::string_view page) {
    std::string plain;
    for (std::size_t i = 0; i < page.size(); ++i) {
        if (page[i] == '\\' && i + 1 < page.size()) {
            const char next = page[i + 1];
            if (next == 'f' && i + 2 < page.size()) {  // \fB \fI \fR \fP
                i += 2;
                continue;
            }
            if (next == '/' || next == ',' || next == '&') {
                ++i;
                continue;
            }
            if (next == '-') {
                plain.push_back('-');
                ++i;
                continue;
            }
        }
        plain.push_back(page[i]);
    }
    return plain;
}

// The options that the page defines: the tagged paragraphs (.TP) whose tag begins with a dash.
Names pageOptions(const std::string& plain) {
    Names names;
    std::istringstream lines(plain);
    bool tag = false;
    for (std::string line; std::getline(lines, line);) {
        if (tag && line.starts_with("-")) addNames(line, names);
        tag = line.starts_with(".TP");
    }
    return names;
}

TEST(ManualPages, ListTheOptionsOfHelp) {
#ifndef GMF_MAN_DIR
    GTEST_SKIP() << "this build writes no manual pages (Windows, a cross build, or no help2man)";
#else
    for (const auto& [name, exe] :
         {std::pair{"ardune", GMF_ARDUNE_EXE}, std::pair{"belmire", GMF_BELMIRE_EXE}}) {
        SCOPED_TRACE(name);
        const auto help = runProcess(exe, {"--help"});
        ASSERT_EQ(help.status, 0);
        const Names options = helpOptions(help.out);
        ASSERT_TRUE(options.count("--help") && options.count("--version") && options.count("--quiet"));

        const std::string plain = plainRoff(readFile(std::string(GMF_MAN_DIR) + "/" + name + ".1"));
        EXPECT_EQ(pageOptions(plain), options);
        Names named;
        addNames(plain, named);
        for (const std::string& option : named)
            EXPECT_TRUE(options.count(option)) << option << " is no option";
        // The page's title line: .TH ARDUNE "1" "<month year>" "ardune 1.0.0" "User Commands"
        const std::size_t version = plain.find(std::string(name) + " " GMF_VERSION "\"");
        EXPECT_TRUE(version != std::string::npos && plain[version - 1] == '"') << "no version " GMF_VERSION;
        for (const char* section : {".SH SYNOPSIS", ".SH OPTIONS", ".SH \"FILE FORMS\"",
                                    ".SH \"EXIT STATUS\"", ".SH EXAMPLES", ".SH \"SEE ALSO\""})
            EXPECT_NE(plain.find(section), std::string::npos) << section;
    }
#endif
}

// The pattern itself: names in both kinds of line, and what is not an option.
TEST(ManualPages, OptionNamesAreFound) {
    EXPECT_EQ(helpOptions("Options:\n  -h,--help        Print this\n"
                          "  -y,--yes Excludes: --no   Answer Yes\n"
                          "  -j INT           Threads; -x in the text is no definition\n"
                          "Usage: ardune [OPTIONS]\n"),
              (Names{"-h", "--help", "-y", "--yes", "--no", "-j"}));
    const std::string plain = plainRoff(
        ".TP\n\\fB\\-o\\fR, \\fB\\-\\-output\\-dir\\fR DIR\nWrite into DIR\n"
        ".TP\n.B 0\nsuccess\nardune \\- model.gmf keyword-text 1-2 \\-\\-quiet\n");
    EXPECT_EQ(pageOptions(plain), (Names{"-o", "--output-dir"}));
    Names named;
    addNames(plain, named);
    EXPECT_EQ(named, (Names{"-o", "--output-dir", "--quiet"}));
}

}  // namespace
