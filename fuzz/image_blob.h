// A database image as one flat blob, the input of the evaluator's fuzzer:
// six little-endian counts (nodes, keys, 32-bit pool, 16-bit pool, byte
// pool, string pool), then the nodes (8 bytes each), the keys (2 bytes), the
// key roots (4 bytes), the pools, and last the bytes that make the request
// contexts. Counts larger than the bytes that follow are cut to what is there.
#ifndef VX_FUZZ_IMAGE_BLOB_H
#define VX_FUZZ_IMAGE_BLOB_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "database_image.h"
#include "fuzz_input.h"

namespace vxfuzz {

// Owns every table at exactly its counted size, so that a read past a table
// is a read past a heap block.
struct BlobImage {
    std::vector<prtdep::RuleNode> nodes;
    std::vector<uint16_t> keys;
    std::vector<uint32_t> keyNodes;
    std::vector<int32_t> int32Pool;
    std::vector<uint16_t> int16Pool;
    std::vector<uint8_t> bytePool;
    std::vector<char> stringPool;

    prtdep::DatabaseImage view() const {
        auto at = [](const auto& v) { return v.empty() ? nullptr : v.data(); };
        prtdep::DatabaseImage image{};
        image.nodes = at(nodes);
        image.nodeCount = static_cast<uint32_t>(nodes.size());
        image.keys = at(keys);
        image.keyNodes = at(keyNodes);
        image.keyCount = static_cast<uint32_t>(keys.size());
        image.int32Pool = at(int32Pool);
        image.int32Count = static_cast<uint32_t>(int32Pool.size());
        image.int16Pool = at(int16Pool);
        image.int16Count = static_cast<uint32_t>(int16Pool.size());
        image.bytePool = at(bytePool);
        image.byteCount = static_cast<uint32_t>(bytePool.size());
        image.stringPool = at(stringPool);
        image.stringPoolSize = static_cast<uint32_t>(stringPool.size());
        return image;
    }
};

template <typename T, typename Read>
void ReadTable(Input& in, uint32_t count, size_t elementBytes, std::vector<T>& out, Read read) {
    const size_t fits = in.left() / elementBytes;
    if (count > fits) count = static_cast<uint32_t>(fits);
    out.resize(count);
    for (uint32_t i = 0; i < count; ++i) out[i] = read();
}

// Parses the image part of a blob; `in` is left at the context bytes.
inline void ParseBlob(Input& in, BlobImage& image) {
    uint32_t counts[6];
    for (uint32_t& c : counts) c = in.U32();
    ReadTable(in, counts[0], 8, image.nodes, [&] { return prtdep::RuleNode{in.U32(), in.U32()}; });
    ReadTable(in, counts[1], 2, image.keys, [&] { return in.U16(); });
    ReadTable(in, counts[1], 4, image.keyNodes, [&] { return in.U32(); });
    image.keys.resize(image.keyNodes.size());
    ReadTable(in, counts[2], 4, image.int32Pool, [&] { return in.I32(); });
    ReadTable(in, counts[3], 2, image.int16Pool, [&] { return in.U16(); });
    ReadTable(in, counts[4], 1, image.bytePool, [&] { return in.U8(); });
    ReadTable(in, counts[5], 1, image.stringPool, [&] { return static_cast<char>(in.U8()); });
}

inline void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void PutU16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// The blob of an image (list tables are not carried).
inline std::vector<uint8_t> MakeBlob(const prtdep::DatabaseImage& image) {
    std::vector<uint8_t> out;
    const uint32_t counts[6] = {image.nodeCount,  image.keyCount,  image.int32Count,
                                image.int16Count, image.byteCount, image.stringPoolSize};
    for (uint32_t c : counts) PutU32(out, c);
    for (uint32_t i = 0; i < image.nodeCount; ++i) {
        PutU32(out, image.nodes[i].descriptor);
        PutU32(out, image.nodes[i].value);
    }
    for (uint32_t i = 0; i < image.keyCount; ++i) PutU16(out, image.keys[i]);
    for (uint32_t i = 0; i < image.keyCount; ++i) PutU32(out, image.keyNodes[i]);
    for (uint32_t i = 0; i < image.int32Count; ++i) PutU32(out, static_cast<uint32_t>(image.int32Pool[i]));
    for (uint32_t i = 0; i < image.int16Count; ++i) PutU16(out, image.int16Pool[i]);
    for (uint32_t i = 0; i < image.byteCount; ++i) out.push_back(image.bytePool[i]);
    for (uint32_t i = 0; i < image.stringPoolSize; ++i) out.push_back(static_cast<uint8_t>(image.stringPool[i]));
    return out;
}

}  // namespace vxfuzz

#endif
