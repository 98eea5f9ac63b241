/*
 * Parses the route table into a map keyed by asset path and finds the file of a route's bundle.
 * Both lookups try the persistent folder first, so a downloaded bundle wins over the packaged one.
 * The package is trusted on the table's flag alone, without looking for the file.
 */
#include "assets/BundleRoute.h"

#include <charconv>
#include <vector>

#include "assets/BundlePaths.h"
#include "engine/bundle/BundleFormat.h"
#include "engine/core/Log.h"
#include "engine/io/Files.h"

namespace mv {

std::optional<std::string> BundleRoute::GetBundlePath() const {
    std::string persistent = BundlePaths::PersistentFolder() + _bundle_name;
    if (Files::IsFile(persistent)) return persistent;
    if (_exist_streaming) return BundlePaths::PackageFolder() + _bundle_name;
    LogError("AssetBundle Not Exist " + _bundle_name);
    return std::nullopt;
}

std::optional<std::string> BundleRoute::GetWWWBundlePath() const {
    std::string persistent = BundlePaths::PersistentFolder() + _bundle_name;
    if (Files::IsFile(persistent)) return "file://" + persistent;
    if (_exist_streaming) return BundlePaths::AsUrl(BundlePaths::PackageFolder() + _bundle_name);
    LogError("AssetBundle Not Exist " + _bundle_name);
    return std::nullopt;
}

BundleRoute::Table BundleRoute::Parse(std::string_view raw) {
    std::string text;
    text.reserve(raw.size());
    for (char c : raw)
        if (c != '\r') text.push_back(c);
    Table table;
    size_t lineNo = 0, start = 0;
    // Views into the local text, which is why the strings are copied into the route below.
    std::vector<std::string_view> fields;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        ++lineNo;
        if (line.empty()) continue;
        fields.clear();
        // Empty fields count: "a||1" has three fields with an empty middle one, while "a|b" has
        // two and is skipped without a warning.
        for (size_t f = 0;;) {
            size_t bar = line.find('|', f);
            fields.push_back(line.substr(f, bar == std::string_view::npos ? std::string_view::npos : bar - f));
            if (bar == std::string_view::npos) break;
            f = bar + 1;
        }
        if (fields.size() != 3) continue;
        const std::string where = "PathMatcher.txt line " + std::to_string(lineNo) + ": ";
        if (!BundleFormat::IsSafeName(fields[1])) {
            LogWarning(where + "\"" + std::string(fields[1]) + "\" is not a bundle name; route skipped");
            continue;
        }
        int flag = 0;
        auto [ptr, ec] = std::from_chars(fields[2].data(), fields[2].data() + fields[2].size(), flag);
        // The whole field must be consumed: "1x" parses as 1 but stops early, so it becomes 0.
        if (ec != std::errc() || ptr != fields[2].data() + fields[2].size() || fields[2].empty()) {
            LogWarning(where + "third field \"" + std::string(fields[2]) +
                       "\" is not an integer; the bundle counts as not in the package");
            flag = 0;
        }
        if (table.count(fields[0])) {
            LogWarning(where + "route \"" + std::string(fields[0]) + "\" is listed again; the first line holds");
            continue;
        }
        BundleRoute r;
        r._route_path = std::string(fields[0]);
        r._bundle_name = std::string(fields[1]);
        // Only 1 means that the bundle ships in the package; 2 or -1 is a valid integer but counts
        // as no.
        r._exist_streaming = flag == 1;
        // The key is copied before the route is moved from, since a pair builds its first member
        // first.
        table.emplace(r._route_path, std::move(r));
    }
    return table;
}

}  // namespace mv
