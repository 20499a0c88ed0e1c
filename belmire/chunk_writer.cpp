/*
 * Turns single values into bytes for appendSlow, which may split a four-byte value across two
 * blocks.
 */
#include "belmire/chunk_writer.h"

namespace belmire {

void ChunkWriter::appendSlowUInt32(std::uint32_t v) {
    unsigned char b[4];
    gmf::storeU32(b, v);
    appendSlow(reinterpret_cast<const char*>(b), 4);
}

void ChunkWriter::appendSlowByte(std::int32_t v) {
    const char b = static_cast<char>(v & 0xFF);
    appendSlow(&b, 1);
}

}  // namespace belmire
