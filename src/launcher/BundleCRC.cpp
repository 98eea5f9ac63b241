#include "launcher/BundleCRC.h"

#include <charconv>

namespace mv {

std::string BundleCRC::ToString() const {
    char num[32];
    auto res = std::to_chars(num, num + sizeof num, size);
    return key + "|" + crc + "|" + std::string(num, res.ptr) + "|" + fmd5;
}


}  // namespace mv
