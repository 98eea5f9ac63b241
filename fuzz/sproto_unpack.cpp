// Arbitrary bytes through the zero-unpacker, and the packer's round trip: what
// unpacks is a multiple of 8 bytes, and packing any bytes unpacks to them again
// (padded with zeros to a whole group).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lua/libs/sproto/SprotoPack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mv::sproto;
    std::string out;
    if (Unpack(data, size, out)) {
        if (out.size() % 8 != 0 || out.size() > size * 8) std::abort();
        std::string again, back;
        Pack(reinterpret_cast<const uint8_t*>(out.data()), out.size(), again);
        if (!Unpack(reinterpret_cast<const uint8_t*>(again.data()), again.size(), back) || back != out) std::abort();
    }
    std::string packed, unpacked;
    Pack(data, size, packed);
    if (!Unpack(reinterpret_cast<const uint8_t*>(packed.data()), packed.size(), unpacked)) std::abort();
    if (unpacked.size() != (size + 7) / 8 * 8 || std::memcmp(unpacked.data(), data, size) != 0) std::abort();
    for (size_t i = size; i < unpacked.size(); ++i) {
        if (unpacked[i] != 0) std::abort();
    }
    return 0;
}
