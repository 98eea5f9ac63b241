/*
 * Writes a bundle record back to its one-line text form and registers the record's fields for the
 * type system.
 */
#include "launcher/BundleCRC.h"

#include <charconv>

namespace mv {

std::string BundleCRC::ToString() const {
    char num[32];
    // Gives the shortest text that reads back as the same float, whatever the locale: 12.5 becomes
    // "12.5".
    auto res = std::to_chars(num, num + sizeof num, size);
    return key + "|" + crc + "|" + std::string(num, res.ptr) + "|" + fmd5;
}

void BundleCRC::Declare(TypeBuilder<BundleCRC>& t) {
    t.Module("Mistvale")
        .Constructor<>()
        .Field("key", &BundleCRC::key)
        .Field("crc", &BundleCRC::crc)
        .Field("size", &BundleCRC::size)
        .Field("fmd5", &BundleCRC::fmd5)
        .Field("state", &BundleCRC::state)
        .Method("ToString", &BundleCRC::ToString);
}

}  // namespace mv
