#pragma once
// The byte layout shared by the schema loader and the message codec.
//
// An encoded struct is: u16 fn, then fn u16 entries, then one chunk (u32 length
// plus bytes) per zero entry, all little-endian. Walking the entries, the tag
// starts at -1 and each entry adds 1; an odd entry v skips (v-1)/2 more tags and
// carries nothing; an even non-zero v is the inline value v/2-1; zero takes the
// next chunk.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace mv::sproto {

inline uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t ReadU64(const uint8_t* p) {
    return static_cast<uint64_t>(ReadU32(p)) | (static_cast<uint64_t>(ReadU32(p + 4)) << 32);
}
inline void WriteU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void WriteU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void WriteU64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Largest value an entry can carry inline.
constexpr int64_t kMaxInline = 0x7ffe;
// Most tags one skip entry can pass over (v = 0xffff).
constexpr int64_t kMaxSkip = 0x8000;

// One value of a struct: inline, or a chunk inside the input.
struct Entry {
    int64_t tag = 0;
    bool isInline = false;
    uint32_t value = 0;             // inline value
    const uint8_t* data = nullptr;  // chunk bytes
    uint32_t size = 0;              // chunk length
};

// Walks the struct at p (at most n bytes), calling fn(const Entry&) for each value
// in tag order; fn returns false to stop. Returns the bytes the struct spans, or
// -1 when the bytes do not form a struct (or fn stopped).
template <class Fn>
int64_t ReadStruct(const uint8_t* p, size_t n, Fn&& fn) {
    if (n < 2) return -1;
    size_t count = ReadU16(p);
    size_t header = 2 + 2 * count;
    if (header > n) return -1;
    const uint8_t* field = p + 2;
    const uint8_t* data = p + header;
    const uint8_t* end = p + n;
    Entry e;
    e.tag = -1;
    for (size_t i = 0; i < count; ++i) {
        uint32_t v = ReadU16(field + 2 * i);
        ++e.tag;
        if (v & 1) {
            e.tag += (v - 1) / 2;
            continue;
        }
        if (v == 0) {
            if (end - data < 4) return -1;
            uint32_t len = ReadU32(data);
            if (static_cast<size_t>(end - data - 4) < len) return -1;
            e.isInline = false;
            e.data = data + 4;
            e.size = len;
            data += 4 + static_cast<size_t>(len);
        } else {
            e.isInline = true;
            e.value = v / 2 - 1;
            e.data = nullptr;
            e.size = 0;
        }
        if (!fn(static_cast<const Entry&>(e))) return -1;
    }
    return data - p;
}

// A 4- or 8-byte integer chunk, sign-extended; false for any other length.
inline bool ChunkInteger(const uint8_t* data, uint32_t size, int64_t& out) {
    if (size == 4) {
        out = static_cast<int32_t>(ReadU32(data));
        return true;
    }
    if (size == 8) {
        out = static_cast<int64_t>(ReadU64(data));
        return true;
    }
    return false;
}

}  // namespace mv::sproto
