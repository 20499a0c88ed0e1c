// The nodes' and the materials' extras cut out of the JSON text, and parsed on their own.
#include "gltf/import_extras_text.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <utility>

#include "gltf/stored.h"

namespace gltf::importing {
namespace {

using Json = nlohmann::json;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The bytes a container's skip stops at: quotes and brackets.
constexpr std::array<bool, 256> kStops = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : std::string_view("\"{}[]")) t[c] = true;
    return t;
}();

// The bytes that end a number, true, false or null.
constexpr std::array<bool, 256> kScalarEnds = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : std::string_view(" \t\n\r,:{}[]\"")) t[c] = true;
    return t;
}();

class Cutter {
public:
    explicit Cutter(std::string_view s) : s_(s) {}

    bool run(ExtrasText& out) {
        if (!at('{')) return false;
        ++p_;
        bool nodes = false, materials = false;
        if (at('}')) {
            ++p_;
        } else {
            for (;;) {
                std::string_view key;
                if (!memberKey(key)) return false;
                std::string_view* aside = key == "buffers"              ? &out.buffers
                                          : key == "images"             ? &out.images
                                          : key == "extensionsRequired" ? &out.extensionsRequired
                                                                        : nullptr;
                if (key == "nodes" || key == "materials") {
                    bool& seen = key == "nodes" ? nodes : materials;
                    if (seen || !list(key == "nodes" ? out.nodes : out.materials)) return false;
                    seen = true;
                } else if (aside) {
                    const std::size_t from = p_;
                    if (!aside->empty() || !value()) return false;
                    *aside = s_.substr(from, p_ - from);
                } else if (!value()) {
                    return false;
                }
                if (at(',')) {
                    ++p_;
                    continue;
                }
                if (!at('}')) return false;
                ++p_;
                break;
            }
        }
        std::size_t cut = 0;
        for (const auto& [from, to] : cuts_) cut += to - from;
        out.rest.clear();
        out.rest.reserve(s_.size() - cut);
        std::size_t kept = 0;
        for (const auto& [from, to] : cuts_) {
            out.rest.append(s_.substr(kept, from - kept));
            kept = to;
        }
        out.rest.append(s_.substr(kept));
        // The buffers lie outside every cut.
        out.buffersInRest =
            out.buffers.empty() ? 0 : static_cast<std::size_t>(out.buffers.data() - s_.data());
        const std::size_t buffersAt = out.buffersInRest;
        for (const auto& [from, to] : cuts_)
            if (to <= buffersAt) out.buffersInRest -= to - from;
        return true;
    }

private:
    bool at(char c) {
        while (p_ < s_.size() && isSpace(s_[p_])) ++p_;
        return p_ < s_.size() && s_[p_] == c;
    }

    // From the opening quote to past the closing one.
    bool string() {
        std::size_t from = p_ + 1;
        for (;;) {
            const void* found = std::memchr(s_.data() + from, '"', s_.size() - from);
            if (!found) return false;
            const auto quote = static_cast<std::size_t>(static_cast<const char*>(found) - s_.data());
            std::size_t slashes = quote;
            while (slashes > from && s_[slashes - 1] == '\\') --slashes;
            if ((quote - slashes) % 2 == 0) {
                p_ = quote + 1;
                return true;
            }
            from = quote + 1;
        }
    }

    // A member's key and its colon; false for a key written with escapes.
    bool memberKey(std::string_view& key) {
        if (!at('"')) return false;
        const std::size_t from = p_;
        if (!string()) return false;
        key = s_.substr(from + 1, p_ - from - 2);
        if (key.find('\\') != std::string_view::npos || !at(':')) return false;
        ++p_;
        while (p_ < s_.size() && isSpace(s_[p_])) ++p_;
        return true;
    }

    // A value skipped, its brackets matched; its contents are the parser's to judge.
    bool value() {
        if (p_ >= s_.size()) return false;
        const char c = s_[p_];
        if (c == '"') return string();
        if (c == '{' || c == '[') {
            std::string closers;
            for (;;) {
                while (p_ < s_.size() && !kStops[static_cast<unsigned char>(s_[p_])]) ++p_;
                if (p_ >= s_.size()) return false;
                const char d = s_[p_];
                if (d == '"') {
                    if (!string()) return false;
                    continue;
                }
                if (d == '{' || d == '[') {
                    closers += d == '{' ? '}' : ']';
                } else {
                    if (closers.empty() || closers.back() != d) return false;
                    closers.pop_back();
                    if (closers.empty()) {
                        ++p_;
                        return true;
                    }
                }
                ++p_;
            }
        }
        const std::size_t from = p_;
        while (p_ < s_.size() && !kScalarEnds[static_cast<unsigned char>(s_[p_])]) ++p_;
        return p_ > from;
    }

    bool list(std::vector<std::string_view>& extras) {
        if (!at('[')) return false;
        ++p_;
        if (at(']')) {
            ++p_;
            return true;
        }
        for (;;) {
            if (!at('{')) return false;
            extras.emplace_back();
            if (!element(extras.back())) return false;
            if (at(',')) {
                ++p_;
                continue;
            }
            if (!at(']')) return false;
            ++p_;
            return true;
        }
    }

    // An object of the list, its extras member cut with the comma that joins it to the others.
    bool element(std::string_view& extras) {
        ++p_;
        if (at('}')) {
            ++p_;
            return true;
        }
        std::size_t previousEnd = 0;
        bool first = true;
        for (;;) {
            while (p_ < s_.size() && isSpace(s_[p_])) ++p_;
            const std::size_t keyAt = p_;
            std::string_view key;
            if (!memberKey(key)) return false;
            const std::size_t valueAt = p_;
            if (!value()) return false;
            const std::size_t end = p_;
            const bool more = at(',');
            if (key == "extras") {
                if (!extras.empty()) return false;
                extras = s_.substr(valueAt, end - valueAt);
                if (!first)
                    cuts_.emplace_back(previousEnd, end);
                else
                    cuts_.emplace_back(keyAt, more ? p_ + 1 : end);
            }
            if (more) {
                previousEnd = end;
                first = false;
                ++p_;
                continue;
            }
            if (!at('}')) return false;
            ++p_;
            return true;
        }
    }

    std::string_view s_;
    std::size_t p_ = 0;
    std::vector<std::pair<std::size_t, std::size_t>> cuts_;  // in order, none overlapping
};

}  // namespace

bool cutExtras(std::string_view json, ExtrasText& out) {
    out = ExtrasText();
    return Cutter(json).run(out);
}

bool toLibraryForm(Json& j) {
    switch (j.type()) {
        case Json::value_t::object: {
            auto& o = j.get_ref<Json::object_t&>();
            for (auto it = o.begin(); it != o.end();)
                if (toLibraryForm(it->second))
                    ++it;
                else
                    it = o.erase(it);
            if (!o.empty()) return true;
            break;
        }
        case Json::value_t::array: {
            auto& a = j.get_ref<Json::array_t&>();
            std::size_t kept = 0;
            for (std::size_t k = 0; k < a.size(); ++k)
                if (toLibraryForm(a[k])) {
                    if (kept != k) a[kept] = std::move(a[k]);
                    ++kept;
                }
            a.resize(kept);
            if (!a.empty()) return true;
            break;
        }
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            j = static_cast<int>(j.get<std::int64_t>());
            return true;
        case Json::value_t::string:
        case Json::value_t::boolean:
        case Json::value_t::number_float:
            return true;
        default:
            break;
    }
    j = nullptr;
    return false;
}

void ExtrasParse::parse(const std::vector<std::string_view>& texts, std::vector<Json>& out,
                        std::vector<std::string>* fingerprints, std::vector<char>* slim, bool onlyChecked,
                        std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to && !unreadable_.load(std::memory_order_relaxed); ++i) {
        if (texts[i].empty()) continue;
        if (onlyChecked) {
            if (!Json::accept(texts[i].begin(), texts[i].end())) {
                unreadable_ = true;
                return;
            }
            continue;
        }
        Json j = Json::parse(texts[i].begin(), texts[i].end(), nullptr, false);
        if (j.is_discarded()) {
            unreadable_ = true;
            return;
        }
        toLibraryForm(j);
        if (fingerprints && j.is_object() && j.contains(kStoredKey)) {
            (*fingerprints)[i] = fieldsFingerprint(j);
            if (slim) {
                Json kept = Json::object();
                for (const char* key : {"kind", "objectIndex", kStoredKey})
                    if (auto it = j.find(key); it != j.end()) kept[key] = std::move(*it);
                j = std::move(kept);
                (*slim)[i] = 1;
            }
        }
        out[i] = std::move(j);
    }
}

void ExtrasParse::start(const ExtrasText& texts, ExtrasTable& into, bool fingerprints) {
    into.nodes.assign(texts.nodes.size(), Json());
    into.materials.assign(texts.materials.size(), Json());
    into.nodeFingerprints.assign(fingerprints ? texts.nodes.size() : 0, std::string());
    into.nodeSlim.assign(fingerprints ? texts.nodes.size() : 0, 0);
    into.nodeTexts = &texts.nodes;
    into.materialTexts = &texts.materials;
    std::vector<std::string>* prints = fingerprints ? &into.nodeFingerprints : nullptr;
    std::vector<char>* slim = fingerprints ? &into.nodeSlim : nullptr;
    std::size_t total = 0;
    for (const auto* list : {&texts.nodes, &texts.materials})
        for (std::string_view t : *list) total += t.size();
    constexpr std::size_t kLeastShared = 1u << 20;
    const unsigned workers = total < kLeastShared ? 1 : gmf::workerCount();
    if (workers < 2) {
        parse(texts.nodes, into.nodes, prints, slim, false, 0, texts.nodes.size());
        parse(texts.materials, into.materials, nullptr, nullptr, true, 0, texts.materials.size());
        return;
    }
    // Pieces of about an eighth of a worker's share, so that uneven pieces even out.
    const std::size_t piece = std::max<std::size_t>(total / (8 * workers), 64u << 10);
    group_.emplace();
    auto share = [&](const std::vector<std::string_view>& list, std::vector<Json>& out,
                     std::vector<std::string>* print, std::vector<char>* slimmed, bool onlyChecked) {
        for (std::size_t from = 0; from < list.size();) {
            std::size_t to = from, bytes = 0;
            while (to < list.size() && bytes < piece) bytes += list[to++].size();
            group_->run([this, &list, &out, print, slimmed, onlyChecked, from, to] {
                parse(list, out, print, slimmed, onlyChecked, from, to);
            });
            from = to;
        }
    };
    share(texts.nodes, into.nodes, prints, slim, false);
    share(texts.materials, into.materials, nullptr, nullptr, true);
}

bool ExtrasParse::finish() {
    if (group_ && !finished_) {
        finished_ = true;
        group_->wait();
    }
    return !unreadable_;
}

}  // namespace gltf::importing
