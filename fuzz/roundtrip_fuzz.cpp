// The round trip through the text on every input that ardune decompiles with status 0 and does
// not flag as a text that will not compile back: belmire, answering No to every question, must
// compile the text into the same model (fuzz/roundtrip_check.h). A round trip that does not hold
// stops the run with what broke it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "fuzz/mutators.h"
#include "fuzz/roundtrip_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // Inputs of odd length as --exact-floats writes them.
    const fuzzing::RoundTrip r = fuzzing::checkRoundTrip(input, size % 2 != 0);
    if (!r.fault.empty()) {
        std::fprintf(stderr, "round trip broken (%s floats): %s\n", size % 2 ? "exact" : "six-decimal",
                     r.fault.c_str());
        __builtin_trap();
    }
    return 0;
}

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

// As the decompiling target's: half structural edits through the text view, half byte edits.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
    return fuzzing::mutateBinaryInPlace(data, size, maxSize, seed, LLVMFuzzerMutate);
}
