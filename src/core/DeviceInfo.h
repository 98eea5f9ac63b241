#pragma once
// Facts about the device the shell runs on, read in one place.
#include <string>

namespace mv {

class DeviceInfo {
public:
    // An app-specific id, stable per host (derived from the host's machine id,
    // which stays private).
    static std::string UniqueIdentifier();
    // The device's model name (the host's product name on a desktop).
    static std::string Model();
};

}  // namespace mv
