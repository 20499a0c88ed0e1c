// Compiles arbitrary text in-process, answering every question with Yes so that reading goes
// as far as it can: no input may crash, hang or exhaust memory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "belmire/compiler.h"
#include "fuzz/fuzz_ui.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string console;
    fuzzing::FuzzUi ui(true);
    int status = belmire::compileModel(text, ui, console, {});
    if (status != 0 && status != 1) __builtin_trap();
    return 0;
}
