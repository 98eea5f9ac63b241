#pragma once
// One line of "BundleCRC.txt": a bundle's file name (relative to the bundle
// folder), checksum text, size in kilobytes and MD5 digest.
#include <string>

#include "engine/core/TypeRegistry.h"
#include "launcher/FileState.h"

namespace mv {

class BundleCRC {
public:
    MV_CLASS(BundleCRC, void)

    std::string key;
    std::string crc;
    float size = 0;  // kilobytes: the download weight and the size shown
    std::string fmd5;
    FileState state = FileState::Stay;

    // The line form, "key|crc|size|fmd5".
    std::string ToString() const;
};

}  // namespace mv
