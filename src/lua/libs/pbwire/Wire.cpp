#include "lua/libs/pbwire/Wire.h"

#include <algorithm>
#include <new>

namespace mv::pbwire {

const char* WireTypeName(uint32_t wt) {
    switch (wt) {
        case kVarint: return "varint";
        case kFixed64: return "fixed64";
        case kBytes: return "bytes";
        case kGroupStart: return "group start";
        case kGroupEnd: return "group end";
        case kFixed32: return "fixed32";
        default: return "invalid";
    }
}

bool Reader::VarintSlow(uint64_t& v) {
    uint64_t r = 0;
    const uint8_t* p = p_;
    // At most ten bytes; bits past the 64th are dropped, as every encoder's
    // ten-byte negative numbers only ever set the lowest one.
    for (int shift = 0; shift < 70; shift += 7) {
        if (p >= end_) return false;
        uint8_t b = *p++;
        if (shift < 64) r |= static_cast<uint64_t>(b & 0x7F) << shift;
        if (b < 0x80) {
            v = r;
            p_ = p;
            return true;
        }
    }
    return false;
}

bool Reader::Skip(uint32_t wt, uint32_t field, int depth) {
    const uint8_t* start = p_;
    bool ok = false;
    switch (wt) {
        case kVarint: {
            uint64_t v;
            ok = Varint(v);
            break;
        }
        case kFixed64:
            ok = Left() >= 8;
            if (ok) p_ += 8;
            break;
        case kFixed32:
            ok = Left() >= 4;
            if (ok) p_ += 4;
            break;
        case kBytes: {
            std::string_view v;
            ok = Bytes(v);
            break;
        }
        case kGroupStart: {
            if (depth >= kMaxDepth) break;
            for (;;) {
                uint32_t f, w;
                if (Tag(f, w) != TagResult::Ok) break;
                if (w == kGroupEnd) {
                    ok = f == field;
                    break;
                }
                if (!Skip(w, f, depth + 1)) break;
            }
            break;
        }
        default: break;
    }
    if (!ok) p_ = start;
    return ok;
}

void Writer::Grow(size_t extra) {
    size_t need = size_ + extra;
    if (need < size_) throw std::bad_alloc();
    size_t cap = std::max<size_t>(cap_ * 2, 64);
    while (cap < need) cap *= 2;
    auto* p = new uint8_t[cap];
    if (size_) std::memcpy(p, data_, size_);
    delete[] data_;
    data_ = p;
    cap_ = cap;
}

void Writer::InsertVarint(size_t at, uint64_t v) {
    if (at > size_) at = size_;
    size_t n = VarintSize(v);
    Reserve(n);
    std::memmove(data_ + at + n, data_ + at, size_ - at);
    EncodeVarint(data_ + at, v);
    size_ += n;
}

}  // namespace mv::pbwire
