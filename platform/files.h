// Whole-file input and atomic output. An output file is written beside its target under a
// temporary name and renamed over the target only when the conversion succeeded, so after
// any failure the target is as it was before the run.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace gmf {

// Why path cannot name a file here (on Windows: bytes that are not UTF-8, as a name typed or
// piped in another code page); nothing when it can. Paths it accepts convert without throwing.
std::optional<std::string> invalidPath(const std::string& path);

// Reads the whole file in one go. On failure returns false and says why in error.
bool readWholeFile(const std::string& path, std::string& data, std::string& error);

class AtomicOutputFile {
public:
    AtomicOutputFile() = default;
    AtomicOutputFile(const AtomicOutputFile&) = delete;
    AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;
    ~AtomicOutputFile();  // discards the temporary file unless committed

    // textMode: line feeds become the platform's text line end (CR LF on Windows).
    bool open(const std::string& target, bool textMode, std::string& error);
    bool write(std::string_view bytes);
    // Flushes, closes and renames over the target.
    bool commit(std::string& error);
    void discard();

private:
    std::FILE* file_ = nullptr;
    std::string target_;
    std::string temp_;
    bool failed_ = false;
};

}  // namespace gmf
