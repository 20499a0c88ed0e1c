// The nodes' and the materials' extras cut out of the document's JSON text before it is parsed.
// A file written by ardune's export holds most of its JSON there (each object's fields and its
// fingerprint), and the glTF library would parse all of it into values of its own, which the
// import then turned back into JSON. Cut out, the rest of the document is parsed as before and
// each extras value is parsed from its own text, side by side on the pool, straight into the
// form the import reads.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/threads/thread_pool.h"

namespace gltf::importing {

struct ExtrasText {
    std::string rest;                         // the JSON without the cut members
    std::vector<std::string_view> nodes;      // by node: the text of its extras' value, or empty
    std::vector<std::string_view> materials;  // by material: the same
    // The top-level values that the checks and the buffer's stand-in read, as their texts in the
    // whole JSON (empty where the document has none), and where the buffers' text is in rest.
    std::string_view buffers, images, extensionsRequired;
    std::size_t buffersInRest = 0;
};

// Cuts the "extras" member out of every element of the top-level "nodes" and "materials" arrays.
// False where the text is not laid out the plain way the cut relies on (another top-level value,
// a key written with escapes, one of those arrays or of the values kept aside twice, an element
// that is no object): the text is then read whole. Text that is no JSON may be cut all the same; its parse
// then fails.
bool cutExtras(std::string_view json, ExtrasText& out);

// An extras value in the form the glTF library gives it, as JSON: nulls and empty arrays and
// objects dropped (an array or object left empty becomes null), integers cut to an int. In place;
// false where the value became null.
bool toLibraryForm(nlohmann::json& j);

// The nodes' and the materials' extras, by index, in the library's form; null where there are
// none. By node, the fingerprint of extras that name stored bytes (see fieldsFingerprint), or
// empty where it was not taken.
struct ExtrasTable {
    std::vector<nlohmann::json> nodes, materials;
    std::vector<std::string> nodeFingerprints;
    // By node, whether only the members that the check of its stored bytes reads were kept
    // ("kind", "objectIndex", "stored"): where the stored bytes are taken, nothing else of them
    // is read, so the rest is not held; where they are not, the whole is parsed again from its
    // text (nodeTexts, which must outlive the table's use).
    std::vector<char> nodeSlim;
    const std::vector<std::string_view>* nodeTexts = nullptr;
    // Where set, the materials' extras were only checked as JSON, and each is parsed from its text
    // where it is first read (most files of the export keep the material list on the root, and
    // then none is read).
    const std::vector<std::string_view>* materialTexts = nullptr;
};

// The cut texts parsed into a table, side by side on the pool where they are large, while the
// caller goes on (small ones are parsed at once, on the caller's thread). The texts and the table
// must outlive the parse; the destructor waits for it.
class ExtrasParse {
public:
    ExtrasParse() = default;
    ExtrasParse(const ExtrasParse&) = delete;
    ExtrasParse& operator=(const ExtrasParse&) = delete;
    ~ExtrasParse() = default;

    void start(const ExtrasText& texts, ExtrasTable& into, bool fingerprints);
    // Waits for the parse; false where a text is no JSON. Rethrows what a part let out (memory).
    bool finish();

private:
    void parse(const std::vector<std::string_view>& texts, std::vector<nlohmann::json>& out,
               std::vector<std::string>* fingerprints, std::vector<char>* slim, bool onlyChecked,
               std::size_t from, std::size_t to);
    std::atomic<bool> unreadable_{false};
    std::optional<gmf::TaskGroup> group_;
    bool finished_ = false;
};

}  // namespace gltf::importing
