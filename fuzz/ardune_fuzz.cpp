// Decompiles arbitrary bytes in-process: no input may crash, hang or exhaust memory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ardune/decompiler.h"
#include "fuzz/fuzz_ui.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t textBytes = 0;
    ardune::TextWriter out([&](std::string_view s) { textBytes += s.size(); });
    ardune::TextWriter console([](std::string_view) {});
    fuzzing::FuzzUi ui(true);
    int status = ardune::decompileModel(input, out, console, ui, false);
    if (status != 0 && status != 1) __builtin_trap();
    return 0;
}
