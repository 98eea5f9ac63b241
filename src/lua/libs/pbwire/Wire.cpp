/*
 * Supplies the out-of-line half of the wire layer: slow varint decoding, skipping of values nobody
 * wants, number and text conversion, and buffer growth. Reader moves its cursor only once a value
 * is complete, and Skip restores it if a nested read fails. Writer's callers go through Reserve,
 * which falls into Grow when capacity runs out and may move the buffer.
 */
#include "lua/libs/pbwire/Wire.h"

#include <algorithm>
#include <cmath>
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

// Handles whatever the inline path refuses: empty input, or a first byte with its top bit set. Low
// groups come first, so AC 02 gives 0x2C + (2 << 7) = 300.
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
                // Running out of input before the end key also lands here, so an unclosed group
                // fails.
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

// Ranges are tested before each cast because converting an out-of-range double to an integer is
// undefined in C++.
uint64_t DoubleToInteger(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 9223372036854775808.0) return d >= 18446744073709551616.0 ? UINT64_MAX : static_cast<uint64_t>(d);
    if (d <= -9223372036854775808.0) return static_cast<uint64_t>(INT64_MIN);
    return static_cast<uint64_t>(static_cast<int64_t>(d));
}

bool ParseInteger(std::string_view s, uint64_t& out) {
    size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    uint64_t v = 0;
    size_t digits = 0;
    if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        for (i += 2; i < s.size(); ++i, ++digits) {
            char c = s[i];
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            // A set top nibble would be shifted out, so this is the overflow test; leading zeros
            // cost nothing.
            if (d < 0 || v >> 60) return false;
            v = v << 4 | static_cast<uint64_t>(d);
        }
    } else {
        for (; i < s.size(); ++i, ++digits) {
            char c = s[i];
            if (c < '0' || c > '9') return false;
            auto d = static_cast<uint64_t>(c - '0');
            // Tested before multiplying: with v = 1844674407370955161, a digit 5 just fits and a 6
            // is refused.
            if (v > (UINT64_MAX - d) / 10) return false;
            v = v * 10 + d;
        }
    }
    // Catches an empty text, a lone sign and a bare "0x".
    if (digits == 0) return false;
    out = neg ? 0 - v : v;
    return true;
}

void Writer::Grow(size_t extra) {
    size_t need = size_ + extra;
    if (need < size_) throw std::bad_alloc();
    // Doubling keeps repeated appends cheap: from empty, a need of 200 goes 64, 128, 256.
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
    // The ranges can overlap, hence memmove. Inserting 300 at offset 2 of 5 bytes moves bytes 2..4
    // to 4..6.
    std::memmove(data_ + at + n, data_ + at, size_ - at);
    EncodeVarint(data_ + at, v);
    size_ += n;
}

}  // namespace mv::pbwire
