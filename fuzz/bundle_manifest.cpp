// Arbitrary text through the readers of a bundle's list and of the manifest:
// nothing crashes or throws; what is accepted keeps the rules (safe names,
// listed dependencies, no bundle holding itself) and reads back the same once
// written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "engine/bundle/BundleFormat.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    if (auto m = mv::BundleFormat::ParseManifest(text, error)) {
        std::set<std::string> names;
        for (const auto& b : m->bundles) {
            Check(mv::BundleFormat::IsSafeName(b.name));
            Check(names.insert(b.name).second);
        }
        for (const auto& b : m->bundles)
            for (const auto& d : b.dependencies) Check(d != b.name && names.count(d) == 1);
        auto again = mv::BundleFormat::ParseManifest(mv::BundleFormat::WriteManifest(*m), error);
        Check(again && mv::BundleFormat::WriteManifest(*again) == mv::BundleFormat::WriteManifest(*m));
    } else {
        Check(!error.empty());
    }
    error.clear();
    if (auto info = mv::BundleFormat::ParseInfo(text, error)) {
        Check(mv::BundleFormat::IsSafeName(info->name));
        for (const auto& a : info->assets) {
            Check(mv::BundleFormat::IsSafeName(a.file) && a.file != mv::kBundleInfoEntry);
            Check(a.name.find('/') == std::string::npos);
        }
        auto again = mv::BundleFormat::ParseInfo(mv::BundleFormat::WriteInfo(*info), error);
        Check(again && mv::BundleFormat::WriteInfo(*again) == mv::BundleFormat::WriteInfo(*info));
    } else {
        Check(!error.empty());
    }
    return 0;
}
