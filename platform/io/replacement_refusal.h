// The check made before a conversion writes output over an existing file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace gmf {

// Whether two paths name the same file, through any path or link. False when either is missing.
bool sameFile(const std::string& a, const std::string& b);

// The checks made before a conversion writes output over an existing file: never the input
// itself, and never a model file of the form the program reads (its magic: "GMI" for ardune,
// "GMA" for belmire, found as common/model_form.h tells the forms apart), unless force. program and writes name the program and what it writes in
// the message ("ardune", "text"). The reason when the output is refused.
std::optional<std::string> refuseReplacement(const std::string& input, const std::string& output,
                                             std::string_view protectedMagic, std::string_view program,
                                             std::string_view writes, bool force);

}  // namespace gmf
