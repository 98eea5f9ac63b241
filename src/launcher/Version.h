#pragma once
// The content version: the built-in copy of "version.txt", the persistent copy the
// hot update writes, and the server's current and minimum versions. Reads,
// compares, and writes the persistent copy.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Task.h"

namespace mv {

class Version {
public:
    static constexpr const char* VERSION_PATH = "version.txt";

    // The folders default to the device's persistent data folder and streaming folder.
    Version();
    Version(std::string persistentFolder, std::string streamingFolder);

    // Frame-stepped: reads the persistent copy (when the file exists) and the
    // built-in copy. A failed read leaves its field unset.
    Task Fetch();

    // The persistent version unless it is missing or older than the built-in one.
    std::string Current() const;
    bool IsPersistentLegacy() const;

    // Remembers `global_version` and tells whether Current() is lower.
    bool Compare(const std::string& global_version);
    std::string Compare() const;
    // The compared version as the name of its folder on the update server (1_4_12).
    std::string URLCompare() const;

    void SetHardVersion(std::string v) { _hard_ver = std::move(v); }
    std::string GetHardVersion() const { return _hard_ver.value_or(""); }
    // Current() is below the server's minimum: only the app store can update it.
    bool NeedHardUpdate();

    // Takes the compared version as the persistent one and writes the persistent copy.
    bool UpdateVersion();
    bool UpdateLocalVersion();

    // major * 1000000 + minor * 1000 + patch; further components are ignored.
    static int GeneratorVersionCode(const std::string& version);
    int GetVersionCode() const { return GeneratorVersionCode(Current()); }

    // One component: a 32-bit decimal with optional white space and sign; anything
    // else (also an out-of-range number) counts as 0.
    static int32_t ParseComponent(std::string_view text);
    static std::vector<int32_t> Components(std::string_view version);
    // a < b component by component; a component one side lacks counts as 0.
    static bool IsLower(std::string_view a, std::string_view b);

    const std::string& PersistentFolder() const { return persistentFolder_; }
    std::string PersistentFilePath() const;

    // Unset when never read (or the read failed).
    std::optional<std::string> _streaming_ver;
    std::optional<std::string> _persistent_ver;
    std::optional<std::string> _compare_ver;
    std::optional<std::string> _hard_ver;

private:
    bool WritePersistent(const std::string& text);

    std::string persistentFolder_;
    std::string streamingFolder_;
};

}  // namespace mv
