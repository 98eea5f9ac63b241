#pragma once
// GAME/boot.json and the --set overrides: the boot component's fields, the
// deployment settings and the scene list, checked by name and type.
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Deployment.h"
#include "engine/core/Variant.h"

namespace mv {

// Bad boot input; the message is one line for the user.
class BootError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct BootConfig {
    std::map<std::string, Variant> entryFields;  // boot component field -> value
    Deployment deployment;
    std::vector<std::string> scenes;  // build order; the first is the boot scene

    // Reads GAME/boot.json (missing file: all defaults). Throws BootError.
    static BootConfig Load(const std::string& gameDir);
    // Applies one "NAME=VALUE" override. Throws BootError.
    void Override(const std::string& assignment);
    // Every key boot.json and --set accept, for --help.
    static std::vector<std::string> KnownKeys();
};

}  // namespace mv
