// The round trip through the text: a binary that ardune decompiles with status 0 and does not
// flag as a text that will not compile back must compile back with belmire, answering No to
// every question, into the same model, except what the format drops (reserved fields, sizes,
// floats past six decimals without --exact-floats, codes outside the word tables, absent names).
// Shared by the round-trip fuzz target and the suite's replay of its seeds.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fuzzing {

struct RoundTrip {
    bool decompiled = false;  // ardune gave status 0
    std::string flagged;      // ardune's reason why the text will not compile back (empty: none)
    // What broke the round trip (empty: it held, or was not tried).
    std::string fault;
};

// Decompiles binary (exactFloats: as --exact-floats does), and when that succeeds unflagged,
// compiles the text back, reads the result with the model reader and decompiles it again. The round trip
// holds when
// - belmire compiles the text with status 0, and the model reader reads what it wrote;
// - the model read from the result has the same parts as the one read from binary: the same
//   scenes, materials (their tree and texture lists), objects in order with their names and
//   kinds, their lists' lengths, constraint kinds;
// - the result decompiles to the same text: nothing that the text shows was lost, and the text
//   is where the decompiling settles (compiled again, it gives the same bytes).
// evenIfFlagged: the round trip is tried on flagged inputs too (the tests show with it that a
// flag is called for).
RoundTrip checkRoundTrip(std::string_view binary, bool exactFloats, bool evenIfFlagged = false);

}  // namespace fuzzing
