// Decompiles arbitrary bytes in-process: no input may crash, hang or exhaust memory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ardune/decompiler.h"
#include "fuzz/fuzz_ui.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The writers keep their 1 MiB buffers from run to run: made anew, they cost a map and a
    // clear of fresh pages on every input, most of the time of a run.
    static ardune::TextWriter out([](std::string_view) {});
    static ardune::TextWriter console([](std::string_view) {});
    std::string_view input(reinterpret_cast<const char*>(data), size);
    fuzzing::FuzzUi ui(true);
    int status = ardune::decompileModel(input, out, console, ui, false);
    out.flush();
    console.flush();
    if (status != 0 && status != 1) __builtin_trap();
    return 0;
}
