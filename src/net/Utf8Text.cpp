/*
 * Checks and repairs UTF-8 with one shared decoder step, SequenceAt. IsValid skips ASCII blocks
 * and stops at the first ill-formed part; Sanitize rebuilds the text only when that check fails.
 */
#include "net/Utf8Text.h"

#include <cstdint>
#include <cstring>

namespace mv {
namespace {

// Length of the well-formed sequence at s[i], or 0 when it is ill-formed; `bad`
// receives how many bytes the ill-formed part covers.
size_t SequenceAt(const unsigned char* s, size_t n, size_t i, size_t& bad) {
    unsigned char c = s[i];
    bad = 1;
    if (c < 0x80) return 1;
    size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    // C0 and C1 could only start overlong forms, so they fall through to the ill-formed case.
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (size_t k = 1; k <= need; ++k) {
        if (i + k >= n) {
            bad = k;
            return 0;
        }
        unsigned char d = s[i + k];
        if (d < lo || d > hi) {
            // The offending byte is not covered, since it may start a new sequence: E2 82 41 gives
            // bad = 2, hence one U+FFFD and then "A".
            bad = k;
            return 0;
        }
        // Only the first continuation byte has a narrowed range.
        lo = 0x80;
        hi = 0xBF;
    }
    return need + 1;
}

}  // namespace

bool Utf8Text::IsValid(std::string_view bytes) {
    auto s = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size(), i = 0;
    while (i < n) {
        // A block with any high bit set is decoded one sequence at a time.
        if (i + 8 <= n) {  // ASCII runs, eight bytes at a time
            uint64_t w;
            std::memcpy(&w, s + i, 8);
            if ((w & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        size_t bad;
        size_t len = SequenceAt(s, n, i, bad);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

void Utf8Text::Sanitize(std::string& text) {
    if (IsValid(text)) return;
    auto s = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size(), i = 0;
    std::string out;
    out.reserve(n + 8);
    while (i < n) {
        size_t bad;
        size_t len = SequenceAt(s, n, i, bad);
        if (len) {
            out.append(text, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            i += bad;
        }
    }
    text.swap(out);
}

}  // namespace mv
