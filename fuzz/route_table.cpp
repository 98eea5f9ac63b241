// Arbitrary text through the route-table reader: nothing crashes, every route
// kept names a bundle that stays inside the bundle folders, and re-reading the
// table written back from what was kept gives the same table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "assets/BundleRoute.h"
#include "engine/bundle/BundleFormat.h"
#include "engine/core/Log.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (mv::Log::ClearSinks(), true);
    (void)quiet;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto table = mv::BundleRoute::Parse(text);
    std::string again;
    for (const auto& [route, r] : table) {
        Check(route == r._route_path);
        Check(mv::BundleFormat::IsSafeName(r._bundle_name));
        Check(route.find('\n') == std::string::npos && route.find('\r') == std::string::npos &&
              route.find('|') == std::string::npos);
        again += route + "|" + r._bundle_name + "|" + (r._exist_streaming ? "1" : "0") + "\n";
    }
    auto reread = mv::BundleRoute::Parse(again);
    Check(reread.size() == table.size());
    for (const auto& [route, r] : table) {
        auto it = reread.find(route);
        Check(it != reread.end() && it->second._bundle_name == r._bundle_name &&
              it->second._exist_streaming == r._exist_streaming);
    }
    return 0;
}
