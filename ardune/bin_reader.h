// The reading primitives live with the model reader; the section decoders use them by these names.
#pragma once

#include "model/bin_reader.h"

namespace ardune {
using model::BinReader;
using model::DecodeError;
using model::throwUnexpectedEnd;
}  // namespace ardune
