// Compiles arbitrary text in-process, answering every question with Yes so that reading goes
// as far as it can: no input may crash, hang or exhaust memory.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "belmire/compiler.h"
#include "fuzz/fuzz_ui.h"
#include "fuzz/mutators.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string console;
    fuzzing::FuzzUi ui(true);
    int status = belmire::compileModel(text, ui, console, {});
    if (status != 0 && status != 1) __builtin_trap();
    return 0;
}

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

// Mostly whole lines, keywords, values and blocks edited; now and then libFuzzer's byte mutations.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
    fuzzing::Random random(seed);
    if (random.oneIn(5)) return LLVMFuzzerMutate(data, size, maxSize);
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string mutated = fuzzing::mutateText(std::move(text), random, maxSize);
    if (mutated.size() > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
    std::memcpy(data, mutated.data(), mutated.size());
    return mutated.size();
}
