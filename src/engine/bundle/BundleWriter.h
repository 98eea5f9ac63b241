#pragma once
// Writes a bundle file in our format (docs/bundles.md): "bundle.json" first, then
// the entries in name order, each with the same fixed time, so the same input
// always gives the same bytes. Media that are compressed already (PNG, JPEG,
// Ogg, MP3) are stored; the rest is deflated. Used by mv-pack and the tests.
#include <map>
#include <string>

#include "engine/bundle/BundleFormat.h"

namespace mv {

class BundleWriter {
public:
    explicit BundleWriter(BundleInfo info) : info_(std::move(info)) {}

    // An entry's bytes (an asset file or its ".meta" sidecar); a name given again
    // replaces the earlier bytes.
    void AddEntry(std::string name, std::string bytes) { entries_[std::move(name)] = std::move(bytes); }
    const BundleInfo& info() const { return info_; }

    // Replaces the file at `path` (its folder must exist); false with the cause.
    bool Write(const std::string& path, std::string* error = nullptr) const;

private:
    BundleInfo info_;
    std::map<std::string, std::string> entries_;
};

}  // namespace mv
