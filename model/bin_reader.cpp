/*
 * Holds the out-of-line part of the reader: the error raised when the input runs short, and the
 * two string reads, which take a counted run of bytes and cut it at the first NUL, so the position
 * moves by the whole count however short the text is.
 */
#include "model/bin_reader.h"

#include <cstring>

namespace model {

void throwUnexpectedEnd(std::size_t offset, const char* what) {
    throw DecodeError{"Unexpected end of file at byte " + std::to_string(offset) + " while reading " + what,
                      "Error! The file ends inside a chunk!\n"};
}

std::string_view BinReader::readBinString(const char* what) {
    std::uint32_t count = readUInt32(what);
    std::string_view bytes = readBinBytes(count, what);
    std::size_t nul = bytes.find('\0');
    return nul == std::string_view::npos ? bytes : bytes.substr(0, nul);
}

std::optional<std::string_view> BinReader::readBinOptionalString(const char* what) {
    std::uint32_t count = readUInt32(what);
    if (count == 0) return std::nullopt;
    std::string_view bytes = readBinBytes(count, what);
    std::size_t nul = bytes.find('\0');
    return nul == std::string_view::npos ? bytes : bytes.substr(0, nul);
}

}  // namespace model
