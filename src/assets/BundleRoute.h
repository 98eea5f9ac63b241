#pragma once
// One line of the route table "PathMatcher.txt": an asset path as callers name
// it, the bundle holding it, and whether that bundle also ships in the install
// package.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace mv {

class BundleRoute {
public:
    std::string _route_path;
    std::string _bundle_name;
    bool _exist_streaming = false;

    // The persistent bundle folder's file when it exists; else, when the bundle
    // ships in the package, the package's; else none ("AssetBundle Not Exist" logged).
    std::optional<std::string> GetBundlePath() const;
    // The same, the persistent file given as a "file://" URL.
    std::optional<std::string> GetWWWBundlePath() const;

    // The route file: CRs dropped, lines split at LF, fields at "|"; a line of
    // exactly three fields is a route. A third field that is not a decimal integer
    // counts as "not in the package", a route listed again keeps its first line,
    // and a bundle name that could leave the bundle folder drops its line; each of
    // these is logged as a warning.
    using Table = std::map<std::string, BundleRoute, std::less<>>;
    static Table Parse(std::string_view text);
};

}  // namespace mv
