#include "lua/libs/sproto/SprotoPack.h"

#include <cstring>

namespace mv::sproto {

namespace {
constexpr size_t kMaxRunGroups = 256;
}

void Pack(const uint8_t* data, size_t size, std::string& out) {
    size_t groups = (size + 7) / 8;
    size_t at = out.size();
    // Worst case: every group in its own raw run (FF, count, 8 bytes); 8 bytes of
    // slack let the non-zero bytes be stored without a branch per byte.
    out.resize(at + groups * 10 + 8);
    auto* o = reinterpret_cast<uint8_t*>(out.data());
    size_t runCount = 0;  // groups in the open raw run, 0 when none is open
    size_t runAt = 0;     // where the open run's count byte is
    uint8_t last[8] = {};
    for (size_t g = 0; g < groups; ++g) {
        const uint8_t* p = data + g * 8;
        if (size - g * 8 < 8) {
            std::memcpy(last, p, size - g * 8);
            p = last;
        }
        unsigned bits = 0;
        int nonZero = 0;
        for (int i = 0; i < 8; ++i) {
            bits |= static_cast<unsigned>(p[i] != 0) << i;
            nonZero += p[i] != 0;
        }
        if (runCount > 0) {
            if (nonZero >= 6 && runCount < kMaxRunGroups) {
                std::memcpy(o + at, p, 8);
                at += 8;
                ++runCount;
                continue;
            }
            o[runAt] = static_cast<uint8_t>(runCount - 1);
            runCount = 0;
        }
        if (nonZero == 8) {
            o[at++] = 0xff;
            runAt = at++;
            std::memcpy(o + at, p, 8);
            at += 8;
            runCount = 1;
            continue;
        }
        o[at++] = static_cast<uint8_t>(bits);
        for (int i = 0; i < 8; ++i) {
            o[at] = p[i];
            at += p[i] != 0;
        }
    }
    if (runCount > 0) o[runAt] = static_cast<uint8_t>(runCount - 1);
    out.resize(at);
}

bool Unpack(const uint8_t* data, size_t size, std::string& out) {
    size_t i = 0;
    while (i < size) {
        uint8_t tag = data[i++];
        if (tag == 0xff) {
            if (i >= size) return false;
            size_t bytes = (static_cast<size_t>(data[i++]) + 1) * 8;
            if (size - i < bytes) return false;
            out.append(reinterpret_cast<const char*>(data + i), bytes);
            i += bytes;
            continue;
        }
        char group[8] = {};
        for (int b = 0; b < 8; ++b) {
            if (!(tag & (1u << b))) continue;
            if (i >= size) return false;
            group[b] = static_cast<char>(data[i++]);
        }
        out.append(group, 8);
    }
    return true;
}

}  // namespace mv::sproto
