// The glTF reader: the file checked before the glTF library parses it (import_files.*), with
// our own file access and image loader; compressed meshes decoded (compression.*); then the
// Importer (importer.h) maps nodes, meshes, materials, lights and physics objects onto the
// model's objects, restoring what ardune's export keeps in extras.
#include "gltf/gltf_reader.h"

#include <tiny_gltf.h>

#include <filesystem>
#include <new>
#include <optional>
#include <string>

#include "common/little_endian.h"
#include "platform/threads/thread_pool.h"

#include "gltf/compression.h"
#include "gltf/import_accessors.h"
#include "gltf/import_extras_text.h"
#include "gltf/import_files.h"
#include "gltf/importer.h"

namespace gltf {

using namespace importing;

namespace {

// A large .glb whose own buffer is its BIN chunk is given to the parser with a stand-in of four
// bytes in its place, and that buffer is read where the input holds it (bufferBytes), so that
// the parser copies none of its bytes: for the benchmark's mesh, 340 MB written twice (cleared,
// then copied) before the import began. Not where the parser itself reads the buffer: images in
// buffer views. Returns the BIN chunk's bytes of the buffer, and out the stand-in .glb.
// buffersText: where the document's text is the rest of a cut (and doc holds only its top-level
// values that are read here), the stand-in's JSON is that text with its buffers written again.
struct BuffersText {
    std::string_view text, buffers;
    std::size_t at = 0;
};
std::optional<std::string_view> binStandIn(std::string_view bytes, std::string_view json, Json& doc,
                                           std::string& out, const BuffersText* buffersText = nullptr) {
    constexpr std::uint64_t kLeastCopied = 1u << 20;
    if (bytes.substr(0, 4) != "glTF") return std::nullopt;
    const std::size_t binAt = 20 + json.size();
    if (bytes.size() < binAt + 8 || bytes.substr(binAt + 4, 4) != std::string_view("BIN\0", 4))
        return std::nullopt;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::uint64_t binLength = gmf::loadU32(b + binAt);
    if (binLength < kLeastCopied || binLength > bytes.size() - binAt - 8) return std::nullopt;
    if (!doc.is_object() || !doc.contains("buffers") || !doc["buffers"].is_array() || doc["buffers"].empty())
        return std::nullopt;
    Json& buffer = doc["buffers"][0];
    if (!buffer.is_object() || buffer.contains("uri") || !buffer.contains("byteLength") ||
        !buffer["byteLength"].is_number_unsigned())
        return std::nullopt;
    const std::uint64_t byteLength = buffer["byteLength"].get<std::uint64_t>();
    if (byteLength < kLeastCopied || byteLength > binLength) return std::nullopt;
    if (doc.contains("images") && doc["images"].is_array())
        for (const Json& image : doc["images"])
            if (image.is_object() && image.contains("bufferView")) return std::nullopt;
    // The document is changed for the dump only.
    Json length = std::move(buffer["byteLength"]);
    buffer["byteLength"] = 4;
    std::string text;
    if (buffersText) {
        const BuffersText& t = *buffersText;
        text.append(t.text.substr(0, t.at));
        text.append(doc["buffers"].dump(-1, ' ', false, Json::error_handler_t::replace));
        text.append(t.text.substr(t.at + t.buffers.size()));
    } else {
        text = doc.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    buffer["byteLength"] = std::move(length);
    while (text.size() % 4) text += ' ';
    out.clear();
    auto word = [&out](std::uint64_t v) {
        for (int k = 0; k < 4; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
    };
    out += "glTF";
    word(2);
    word(12 + 8 + text.size() + 8 + 4);
    word(text.size());
    out += "JSON";
    out += text;
    word(4);
    out += std::string_view("BIN\0\0\0\0\0", 8);
    return bytes.substr(binAt + 8, byteLength);
}

// A .glb with its JSON chunk replaced by json (padded with spaces to the old length's remainder
// by four, so that the parser's checks of the lengths and of the chunks' alignment come out as
// they did), the chunks after it as they were; false where the header's length cannot be
// lowered by as much.
bool withJsonChunk(std::string_view bytes, std::string_view oldJson, std::string json, std::string& out) {
    while (json.size() % 4 != oldJson.size() % 4) json += ' ';
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::uint64_t length = gmf::loadU32(b + 8);
    const std::uint64_t shorter = oldJson.size() - json.size();
    if (json.size() > oldJson.size() || length < 20 + oldJson.size()) return false;
    out.clear();
    out.reserve(bytes.size() - shorter);
    out.append(bytes.substr(0, 8));
    for (std::uint64_t v : {length - shorter, static_cast<std::uint64_t>(json.size())})
        for (int k = 0; k < 4; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
    out.append(bytes.substr(16, 4));
    out.append(json);
    out.append(bytes.substr(20 + oldJson.size()));
    return true;
}

// What a single run leaves for the process's end to free (ImportOptions::leaveForExit): held
// here, so that it is not taken for a leak.
struct LeftForExit {
    ExtrasText cut;
    Json document;
    tinygltf::Model doc;
    ExtrasTable extras;
};
LeftForExit* leftForExit = nullptr;

}  // namespace

bool readGltf(std::string_view bytes, const std::string& folder, const ImportOptions& options, Import& out,
              std::string& error) {
    try {
        // The nodes' and the materials' extras are cut out of the JSON and parsed on their own;
        // the rest is parsed once here, for the checks and the physics extensions (the glTF
        // library drops empty objects), and once by the library. Where it is large, our parse of
        // it runs on the pool beside the library's, and the checks and the library's stand-in
        // for the buffer read the few top-level values they need, parsed from their own texts.
        const std::string_view fileJson = jsonChunkOf(bytes);
        ExtrasText cut;
        const bool isCut = cutExtras(fileJson, cut);
        std::string readable, standIn, spliced;
        const bool rewritten = readableByParser(bytes, fileJson, readable);
        constexpr std::size_t kLeastAside = 1u << 20;
        const bool aside = isCut && !rewritten && cut.rest.size() >= kLeastAside && gmf::workerCount() > 1;
        Json document, head;
        bool documentUnreadable = false, documentWaited = false;
        ExtrasTable extras;
        std::optional<gmf::TaskGroup> documentParse;
        ExtrasParse parsing;
        if (aside) {
            documentParse.emplace();
            // Of the document only what the physics extensions read is kept: the top-level
            // "extensions", and the nodes with their "extensions" alone.
            documentParse->run([&] {
                bool inNodes = false;
                const Json::parser_callback_t physicsOnly = [&inNodes](int depth, Json::parse_event_t event,
                                                                       Json& parsed) {
                    if (event != Json::parse_event_t::key) return true;
                    if (depth == 1) {
                        inNodes = parsed == "nodes";
                        return inNodes || parsed == "extensions";
                    }
                    return depth != 3 || !inNodes || parsed == "extensions";
                };
                document = Json::parse(cut.rest.begin(), cut.rest.end(), physicsOnly, false);
                documentUnreadable = document.is_discarded() || !document.is_object();
            });
        } else {
            document = parseDocument(isCut ? std::string_view(cut.rest) : fileJson);
        }
        if (isCut) parsing.start(cut, extras, !options.ignoreExtras);
        // Where the document or the extras turn out to be no JSON, the file's JSON could not be
        // read, and that is said before what failed meanwhile.
        auto documentReadable = [&] {
            if (documentParse && !documentWaited) {
                documentWaited = true;
                documentParse->wait();
            }
            if (documentUnreadable) fail(kUnreadableJson);
            if (isCut && !parsing.finish()) fail(kUnreadableJson);
        };
        tinygltf::Model doc;
        bool parserReadsCut = false;
        std::optional<std::string_view> bin;
        try {
            if (aside) {
                head = Json::object();
                for (const auto& [key, text] :
                     {std::pair<const char*, std::string_view>{"buffers", cut.buffers},
                      {"images", cut.images},
                      {"extensionsRequired", cut.extensionsRequired}})
                    if (!text.empty()) {
                        head[key] = Json::parse(text.begin(), text.end(), nullptr, false);
                        if (head[key].is_discarded()) fail(kUnreadableJson);
                    }
            }
            checkParsedDocument(aside ? head : document);
            if (rewritten) bytes = readable;
            const std::string_view json = jsonChunkOf(bytes);
            // The library reads the document without the cut extras, unless its meshes were
            // rewritten for it (then it reads them whole, and the extras are taken from it).
            parserReadsCut = isCut && !rewritten;
            Json rewrittenDocument;
            if (rewritten) rewrittenDocument = Json::parse(json.begin(), json.end(), nullptr, false);
            const BuffersText buffersText{cut.rest, cut.buffers, cut.buffersInRest};
            bin = aside ? binStandIn(bytes, json, head, standIn, &buffersText)
                        : binStandIn(bytes, json, rewritten ? rewrittenDocument : document, standIn);
            if (bin) {
                bytes = standIn;
            } else if (parserReadsCut && cut.rest.size() < fileJson.size()) {
                if (bytes.substr(0, 4) != "glTF")
                    bytes = cut.rest;
                else if (withJsonChunk(bytes, fileJson, cut.rest, spliced))
                    bytes = spliced;
            }
            tinygltf::TinyGLTF io;
            FileAccess access{folder.empty() ? std::filesystem::path(".") : std::filesystem::path(folder)};
            io.SetFsCallbacks({fileExists, expandPath, readWholeFile, writeWholeFile, &access});
            io.SetImageLoader(keepImageBytes, nullptr);
            std::string err, warn;
            const std::string base = access.folder.string();
            bool ok = bytes.size() >= 4 && bytes.substr(0, 4) == "glTF"
                          ? io.LoadBinaryFromMemory(&doc, &err, &warn,
                                                    reinterpret_cast<const unsigned char*>(bytes.data()),
                                                    static_cast<unsigned int>(bytes.size()), base)
                          : io.LoadASCIIFromString(&doc, &err, &warn, bytes.data(),
                                                   static_cast<unsigned int>(bytes.size()), base);
            if (!ok) {
                documentReadable();
                while (!err.empty() && (err.back() == '\n' || err.back() == ' ')) err.pop_back();
                for (char& c : err)
                    if (c == '\n') c = ';';
                error = err.empty() ? "the glTF file cannot be read" : err;
                return false;
            }
        } catch (...) {
            documentReadable();
            throw;
        }
        documentReadable();
        const BinChunkScope binScope(bin);
        if (const std::string failure = decodeCompressedMeshes(doc); !failure.empty()) fail(failure);
        Importer importer(doc, options, out);
        importer.run(document, parserReadsCut ? &extras : nullptr);
        if (options.leaveForExit) {
            delete leftForExit;
            leftForExit = new LeftForExit{std::move(cut), std::move(document), std::move(doc),
                                          std::move(importer.extras())};
        }
        return true;
    } catch (const Failure& f) {
        error = f.reason;
        return false;
    } catch (const std::bad_alloc&) {
        error = "not enough memory to import the file";
        return false;
    } catch (const std::exception& e) {
        error = std::string("the glTF file cannot be read: ") + e.what();
        return false;
    }
}

}  // namespace gltf
