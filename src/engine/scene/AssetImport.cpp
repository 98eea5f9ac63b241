/*
 * Keeps one process-wide table from kind name to importer and file extensions, and routes a
 * source's bytes to the matching importer. The kind is settled first, from the sidecar or else the
 * extension, and only then looked up, so a missing kind and an unregistered one give different
 * errors.
 */
#include "engine/scene/AssetImport.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace mv {

namespace {

struct Kind {
    AssetImporter importer;
    std::vector<std::string> extensions;
};

std::map<std::string, Kind, std::less<>>& Kinds() {
    static std::map<std::string, Kind, std::less<>> kinds;
    return kinds;
}

// The result keeps its dot and is lowercase: "UI/Icon.PNG" gives ".png", so extensions must be
// registered in that form. A dot before the last slash belongs to a folder, so "v1.2/readme" gives
// "".
std::string LowerExtension(std::string_view fileName) {
    size_t slash = fileName.find_last_of('/');
    size_t dot = fileName.find_last_of('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    std::string ext(fileName.substr(dot));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

}  // namespace

void AssetImporters::Register(std::string kind, AssetImporter importer, std::vector<std::string> extensions) {
    Kinds()[std::move(kind)] = Kind{std::move(importer), std::move(extensions)};
}

const AssetImporter* AssetImporters::Find(std::string_view kind) {
    auto it = Kinds().find(kind);
    return it == Kinds().end() ? nullptr : &it->second.importer;
}

std::string AssetImporters::KindOf(std::string_view fileName, const nlohmann::json& meta) {
    if (meta.is_object()) {
        auto it = meta.find("kind");
        if (it != meta.end() && it->is_string()) return it->get<std::string>();
    }
    std::string ext = LowerExtension(fileName);
    if (ext.empty()) return {};
    // The map is ordered by name, so when two kinds claim an extension the alphabetically first
    // wins.
    for (const auto& [name, kind] : Kinds())
        if (std::find(kind.extensions.begin(), kind.extensions.end(), ext) != kind.extensions.end()) return name;
    return {};
}

Object* AssetImporters::Import(const AssetSource& src, std::string& error) {
    std::string kind = KindOf(src.fileName, src.meta);
    const AssetImporter* imp = kind.empty() ? nullptr : Find(kind);
    if (!imp) {
        error = kind.empty() ? "no asset kind for this file" : "no importer for the asset kind \"" + kind + "\"";
        return nullptr;
    }
    return (*imp)(src, error);
}

}  // namespace mv
