#pragma once
// One line of "files.txt": a Lua file's key (relative to the script data root,
// "/lua/..." ) and its MD5 digest.
#include <string>

#include "engine/core/TypeRegistry.h"
#include "launcher/FileState.h"

namespace mv {

class FileMD5 {
public:
    MV_CLASS(FileMD5, void)

    std::string key;
    std::string md5;
    FileState state = FileState::Stay;

    // The line form, "key|md5".
    std::string ToString() const;
};

}  // namespace mv
