#include "platform/ui/source_place.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/threads/thread_pool.h"

namespace gmf {
namespace {

// Bytes of a source line shown on either side of the column before the line is cut.
constexpr std::size_t kWindow = 100;

std::string location(const SourcePlace& place) {
    std::string text(place.file);
    text += ':' + std::to_string(place.line) + ':' + std::to_string(place.column) + ':';
    return text;
}

// A place far into a large text counts millions of lines: they are counted in blocks of 64 byte
// lanes, each lane's count held in a byte for up to 255 rows, a loop the compiler turns into
// vector compares (three times as fast as a memchr call per line on 50-byte lines).
std::size_t countNewlines(const char* p, const char* end) {
    constexpr std::size_t kLanes = 64;
    constexpr std::size_t kRows = 255;
    std::size_t n = 0;
    while (static_cast<std::size_t>(end - p) >= kLanes) {
        const std::size_t rows = std::min(static_cast<std::size_t>(end - p) / kLanes, kRows);
        unsigned char lanes[kLanes] = {};
        for (std::size_t row = 0; row < rows; ++row, p += kLanes)
            for (std::size_t k = 0; k < kLanes; ++k) lanes[k] += p[k] == '\n';
        for (unsigned char lane : lanes) n += lane;
    }
    for (; p < end; ++p) n += *p == '\n';
    return n;
}

// A long stretch (a place far into a large text, asked after its lists were read in parts) is
// counted by the pool's threads, a piece each.
constexpr std::size_t kCountedPiece = std::size_t(4) << 20;
constexpr std::size_t kSharedCount = 4 * kCountedPiece;

std::size_t countNewlinesShared(const char* p, const char* end) {
    const auto size = static_cast<std::size_t>(end - p);
    if (size < kSharedCount || workerCount() < 2) return countNewlines(p, end);
    const std::size_t pieces = (size + kCountedPiece - 1) / kCountedPiece;
    try {
        std::vector<std::size_t> counts(pieces);
        {
            TaskGroup group;
            for (std::size_t k = 0; k < pieces; ++k)
                group.run([&counts, p, size, k] {
                    const std::size_t from = k * kCountedPiece;
                    counts[k] = countNewlines(p + from, p + std::min(size, from + kCountedPiece));
                });
            group.wait();
        }
        std::size_t n = 0;
        for (std::size_t count : counts) n += count;
        return n;
    } catch (...) {
        // No memory or no task to be had: counted here.
        return countNewlines(p, end);
    }
}

}  // namespace

SourcePlace PlaceFinder::find(std::string_view file, std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    // Counted from the place asked before, forward or back, or from the start where that is
    // nearer: places asked out of order (a list's parts, checks made at a list's end, a check of
    // the first objects after a place far into the text) cost the shorter distance, not the text
    // before them.
    if (offset < countedTo_ && countedTo_ <= text.size() && countedTo_ - offset < offset)
        lineOfCounted_ -= countNewlinesShared(text.data() + offset, text.data() + countedTo_);
    else if (offset < countedTo_)
        lineOfCounted_ = 1 + countNewlinesShared(text.data(), text.data() + offset);
    else
        lineOfCounted_ += countNewlinesShared(text.data() + countedTo_, text.data() + offset);
    countedTo_ = offset;

    std::size_t start = offset == 0 ? std::string_view::npos : text.rfind('\n', offset - 1);
    start = start == std::string_view::npos ? 0 : start + 1;
    std::size_t end = text.find('\n', offset);
    if (end == std::string_view::npos) end = text.size();
    if (end > start && text[end - 1] == '\r') --end;
    SourcePlace place;
    place.file = file;
    place.line = lineOfCounted_;
    place.column = offset - start + 1;
    place.lineText = text.substr(start, end - start);
    return place;
}

std::string describePlace(const SourcePlace& place, std::string_view message) {
    std::string out = location(place) + ' ';
    // The message on one line.
    for (std::size_t i = 0; i < message.size(); ++i) {
        if (message[i] == '\n' || message[i] == '\r') {
            while (i + 1 < message.size() &&
                   (message[i + 1] == '\n' || message[i + 1] == '\r' || message[i + 1] == ' '))
                ++i;
            if (i + 1 < message.size()) out += ' ';
        } else {
            out += message[i];
        }
    }
    out += '\n';

    std::string_view line = place.lineText;
    std::size_t caretAt = std::min(place.column - 1, line.size());
    std::string before, after;
    if (caretAt > kWindow) {
        line.remove_prefix(caretAt - kWindow);
        caretAt = kWindow;
        before = "...";
    }
    if (line.size() > caretAt + 1 + kWindow) {
        line = line.substr(0, caretAt + 1 + kWindow);
        after = "...";
    }
    out += before;
    out += line;
    out += after;
    out += '\n';
    // Tabs stay tabs so that the caret lines up whatever the tab stops; a character of several
    // bytes takes one place.
    std::string caret(before.size(), ' ');
    for (std::size_t i = 0; i < caretAt; ++i) {
        const auto ch = static_cast<unsigned char>(line[i]);
        if (ch == '\t')
            caret += '\t';
        else if ((ch & 0xC0) != 0x80)
            caret += ' ';
    }
    out += caret + "^\n";
    return out;
}

std::string describePlaceAlone(const SourcePlace& place) {
    std::string out = describePlace(place, "");
    // describePlace's blank between the place and its (empty) message.
    const std::size_t end = out.find('\n');
    if (end != std::string::npos && end > 0 && out[end - 1] == ' ') out.erase(end - 1, 1);
    return out;
}

std::string boxTextWithPlace(std::string_view text, const SourcePlace& place) {
    std::string out(text);
    if (!place.note.empty()) {
        if (out.empty() || out.back() != '\n') out += '\n';
        out += place.note;
    }
    out += out.empty() || out.back() != '\n' ? "\n\n" : "\n";
    std::string_view line = place.lineText;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.size() > 2 * kWindow) line = line.substr(0, 2 * kWindow);
    out += location(place) + '\n';
    out += line;
    return out;
}

}  // namespace gmf
