// File names as a file system that does not tell some names apart sees them: NTFS, FAT and
// exFAT, SMB shares, HFS+ and APFS fold case, APFS and HFS+ also the composed and decomposed
// forms of an accented letter, and a casefolded ext4 or f2fs folder folds both. Two names that
// fold alike are one file there.
#pragma once

#include <string>
#include <string_view>

namespace gmf {

// Whether names are folded in the folder at path (or, for a folder not yet made, where it would
// be made: its nearest existing parent, whose kind a new folder inherits). Always on Windows and
// macOS; elsewhere by the kind of the file system and the folder's casefold flag.
bool foldsNames(const std::string& path);

// The folded form of a UTF-8 name or path: on Windows upper case as NTFS compares names; elsewhere
// the Unicode case folding of the NFC form (what casefolded ext4 and APFS compare). A name that
// is not valid UTF-8 is kept as it is.
std::string foldedName(std::string_view utf8);

}  // namespace gmf
