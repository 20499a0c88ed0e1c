// belmire --info: the summary of what the compilation would write. The text is compiled in
// memory with every check and question of a compilation, and the binary read back with the
// model reader; nothing is written.
#pragma once

#include <string>
#include <string_view>

#include "platform/command_line.h"
#include "platform/ui.h"

namespace belmire {

// The summary (text or JSON) of the compiled text. console receives the compilation's messages.
// Returns the exit status.
int summarizeText(std::string_view text, bool json, gmf::Ui& ui, std::string& console, std::string& summary);

int runBelmireInfo(gmf::Ui& ui, const gmf::Options& options);

}  // namespace belmire
