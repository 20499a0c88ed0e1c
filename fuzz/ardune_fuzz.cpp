// Decompiles arbitrary bytes in-process: no input may crash, hang or exhaust memory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ardune/decompiler.h"
#include "fuzz/fuzz_ui.h"
#include "fuzz/mutators.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The writers keep their 1 MiB buffers from run to run: made anew, they cost a map and a
    // clear of fresh pages on every input, most of the time of a run.
    static ardune::TextWriter out([](std::string_view) {});
    static ardune::TextWriter console([](std::string_view) {});
    std::string_view input(reinterpret_cast<const char*>(data), size);
    fuzzing::FuzzUi ui(true);
    out.setExactFloats(size % 2 != 0);  // inputs of odd length as --exact-floats writes them
    int status = ardune::decompileModel(input, out, console, ui, false);
    out.flush();
    console.flush();
    if (status != 0 && status != 1) __builtin_trap();
    return 0;
}

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

// Half of the mutations are structural (a field of a section changed through the text view, the
// sizes and counts around it written anew); the rest are libFuzzer's byte mutations, which reach
// the framing itself.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
    return fuzzing::mutateBinaryInPlace(data, size, maxSize, seed, LLVMFuzzerMutate);
}
