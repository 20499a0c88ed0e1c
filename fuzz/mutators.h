// Structure-aware mutations for the two fuzz targets. The binary form's fields are mutated on
// the model's text view: the binary is decompiled, a field, line or block of its text is
// changed, and the text is compiled again, which writes the size of every enclosing chunk and
// every count anew; so the mutated binary passes the framing and reaches the section the
// changed field belongs to. Texts are mutated a line, a keyword or a block at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fuzzing {

// A small, fast generator of its own, so that a mutation depends on its seed alone.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A value in [0, n); n > 0.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    bool oneIn(std::size_t n) { return below(n) == 0; }

private:
    std::uint64_t state_;
};

// The keywords and words of the text form (fuzz/belmire.dict).
std::string_view randomWord(Random& random);

// Applies one to three line, keyword, value or block edits to a text. fieldsOnly keeps the
// nesting of the blocks: values and whole keyword lines change, blocks are copied, moved or
// dropped whole. The result may exceed maxSize only if the text already did.
std::string mutateText(std::string text, Random& random, std::size_t maxSize, bool fieldsOnly = false);

// Decompiles binary, mutates its text and compiles it again; nullopt when the binary does not
// decompile or the mutated text does not compile (the caller then mutates the bytes). A quarter
// of the results also get an in-place change of a few bytes, which keeps every size right.
std::optional<std::string> mutateBinary(std::string_view binary, Random& random, std::size_t maxSize);

// The binary targets' custom mutation, in place: half of the time a structural one (mutateBinary),
// the rest, and where that finds nothing to change, bytesMutator's (libFuzzer's own
// LLVMFuzzerMutate), which reaches the framing itself. Returns the new size.
std::size_t mutateBinaryInPlace(std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned int seed,
                                std::size_t (*bytesMutator)(std::uint8_t*, std::size_t, std::size_t));

}  // namespace fuzzing
