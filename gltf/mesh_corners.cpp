// Corners that share vertices, and faces by material id.
#include "gltf/mesh_corners.h"

#include "gltf/parts.h"

namespace gltf {
namespace {

std::uint64_t hashWords(const std::uint32_t* w, std::size_t n) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    for (std::size_t i = 0; i < n; ++i) {
        h ^= w[i];
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    }
    return h;
}

}  // namespace

// The corners are spread over buckets by their hash, so that equal corners meet in one bucket,
// each bucket's corners in corner order; each bucket is an open-addressing table of its own, on
// a thread of its own. Every part writes only runs of its own, never the cache lines of another.
UnsetVector<std::uint32_t> firstOfEqualCorners(const Corners& corners) {
    const std::size_t n = corners.mesh.faces.size() * 3;
    const std::size_t words = corners.words;
    const std::size_t parts = partsFor(n);
    unsigned bits = 0;
    while ((std::size_t(1) << bits) < parts * 4) ++bits;
    const std::size_t buckets = std::size_t(1) << bits;
    auto bucketOf = [bits](std::uint64_t h) {
        return bits == 0 ? std::size_t(0) : std::size_t(h >> (64 - bits));
    };

    UnsetVector<std::uint64_t> hash(n);
    std::vector<std::size_t> counts(parts * buckets, 0);  // of each part, by bucket
    forEachPart(parts, n, [&](std::size_t part, std::size_t begin, std::size_t end) {
        std::vector<std::uint32_t> key(words);
        std::size_t* mine = &counts[part * buckets];
        for (std::size_t c = begin; c < end; ++c) {
            corners.keyOf(c, key.data());
            hash[c] = hashWords(key.data(), words);
            ++mine[bucketOf(hash[c])];
        }
    });
    // Each bucket's corners, part after part: where each part's run begins.
    std::vector<std::size_t> bucketStart(buckets + 1, 0);
    for (std::size_t b = 0, at = 0; b < buckets; ++b) {
        bucketStart[b] = at;
        for (std::size_t part = 0; part < parts; ++part) {
            const std::size_t count = counts[part * buckets + b];
            counts[part * buckets + b] = at;
            at += count;
        }
        bucketStart[b + 1] = at;
    }
    // The corners in bucket order, with their hashes; where each corner went.
    UnsetVector<std::uint32_t> order(n), placeOf(n);
    UnsetVector<std::uint64_t> orderedHash(n);
    forEachPart(parts, n, [&](std::size_t part, std::size_t begin, std::size_t end) {
        std::size_t* next = &counts[part * buckets];
        for (std::size_t c = begin; c < end; ++c) {
            const std::size_t i = next[bucketOf(hash[c])]++;
            order[i] = static_cast<std::uint32_t>(c);
            orderedHash[i] = hash[c];
            placeOf[c] = static_cast<std::uint32_t>(i);
        }
    });
    hash = {};

    // The first equal corner of each place in bucket order.
    UnsetVector<std::uint32_t> firstAt(n);
    forEachPart(buckets, buckets, [&](std::size_t, std::size_t from, std::size_t to) {
        std::vector<std::uint32_t> table, key(words), other(words);
        for (std::size_t b = from; b < to; ++b) {
            const std::size_t start = bucketStart[b], size = bucketStart[b + 1] - start;
            std::size_t slots = 16;
            while (slots < size * 2) slots <<= 1;
            table.assign(slots, 0);  // the place in the bucket + 1; 0 for an empty slot
            for (std::size_t j = 0; j < size; ++j) {
                const std::uint64_t h = orderedHash[start + j];
                bool keyRead = false;
                for (std::size_t s = h & (slots - 1);; s = (s + 1) & (slots - 1)) {
                    const std::uint32_t e = table[s];
                    if (e == 0) {
                        table[s] = static_cast<std::uint32_t>(j + 1);
                        firstAt[start + j] = order[start + j];
                        break;
                    }
                    if (orderedHash[start + e - 1] != h) continue;
                    if (!keyRead) corners.keyOf(order[start + j], key.data()), keyRead = true;
                    corners.keyOf(order[start + e - 1], other.data());
                    if (std::memcmp(key.data(), other.data(), 4 * words) == 0) {
                        firstAt[start + j] = order[start + e - 1];
                        break;
                    }
                }
            }
        }
    });
    orderedHash = {};
    order = {};
    UnsetVector<std::uint32_t> first(n);
    forEachPart(parts, n, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t c = begin; c < end; ++c) first[c] = firstAt[placeOf[c]];
    });
    return first;
}

Vertices numberVertices(const Corners& corners) {
    const std::size_t n = corners.mesh.faces.size() * 3;
    const UnsetVector<std::uint32_t> first = firstOfEqualCorners(corners);
    Vertices v;
    UnsetVector<std::uint32_t>& cornerVertex = v.ofCorner;
    cornerVertex.resize(n);
    const std::size_t parts = partsFor(n);
    std::vector<std::size_t> partVertices(parts + 1, 0);
    forEachPart(parts, n, [&](std::size_t part, std::size_t begin, std::size_t end) {
        std::size_t count = 0;
        for (std::size_t c = begin; c < end; ++c) count += first[c] == c;
        partVertices[part + 1] = count;
    });
    for (std::size_t p = 0; p < parts; ++p) partVertices[p + 1] += partVertices[p];
    const std::size_t unique = partVertices[parts];

    // Vertices are numbered in the order of the corners that make them; the other corners take
    // their first corner's vertex, numbered by then (it comes before them).
    UnsetVector<std::uint32_t>& cornerOf = v.corner;
    cornerOf.resize(unique);
    forEachPart(parts, n, [&](std::size_t part, std::size_t begin, std::size_t end) {
        std::size_t u = partVertices[part];
        for (std::size_t c = begin; c < end; ++c) {
            if (first[c] != c) continue;
            cornerVertex[c] = static_cast<std::uint32_t>(u);
            cornerOf[u++] = static_cast<std::uint32_t>(c);
        }
    });
    forEachPart(parts, n, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t c = begin; c < end; ++c)
            if (first[c] != c) cornerVertex[c] = cornerVertex[first[c]];
    });
    return v;
}

FaceIds::FaceIds(const model::ListView& faces) : slotOfFace(faces.size()) {
    std::size_t slots = 16;
    std::vector<std::uint64_t> table(slots, 0);  // slot + 1 above the id's bits; 0 empty
    std::int32_t lastId = 0;
    std::uint32_t lastSlot = 0;
    for (std::size_t f = 0; f < faces.size(); ++f) {
        const std::int32_t id = faces.intAt(f, 3);
        if (f == 0 || id != lastId) {
            if (ids.size() * 2 >= slots) {  // grown, the ids put in again
                slots *= 2;
                table.assign(slots, 0);
                for (std::size_t i = 0; i < ids.size(); ++i) insert(table, slots, ids[i], std::uint32_t(i));
            }
            lastSlot = insert(table, slots, id, static_cast<std::uint32_t>(ids.size()));
            if (lastSlot == ids.size()) {
                ids.push_back(id);
                faceCount.push_back(0);
            }
            lastId = id;
        }
        slotOfFace[f] = lastSlot;
        ++faceCount[lastSlot];
    }
}

FaceGroups::FaceGroups(const FaceIds& ids, const std::vector<std::uint32_t>& groupOfSlot)
    : groupOfFace(ids.slotOfFace.size()) {
    for (std::size_t s = 0; s < ids.ids.size(); ++s) {
        const std::uint32_t g = groupOfSlot[s];
        if (g == faceCount.size()) {
            faceCount.push_back(0);
            oneId.push_back(true);
            firstId.push_back(ids.ids[s]);
        } else {
            oneId[g] = false;
        }
        faceCount[g] += ids.faceCount[s];
    }
    for (std::size_t f = 0; f < groupOfFace.size(); ++f) groupOfFace[f] = groupOfSlot[ids.slotOfFace[f]];
}

std::uint32_t FaceIds::insert(std::vector<std::uint64_t>& table, std::size_t slots, std::int32_t id,
                              std::uint32_t fresh) {
    const auto bits = static_cast<std::uint32_t>(id);
    for (std::size_t s = (bits * 0x9E3779B9u) & (slots - 1);; s = (s + 1) & (slots - 1)) {
        if (table[s] == 0) {
            table[s] = (std::uint64_t(fresh) + 1) << 32 | bits;
            return fresh;
        }
        if (static_cast<std::uint32_t>(table[s]) == bits)
            return static_cast<std::uint32_t>((table[s] >> 32) - 1);
    }
}

}  // namespace gltf
