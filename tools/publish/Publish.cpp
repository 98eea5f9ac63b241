/*
 * Turns a game folder's Lua scripts, plus optional packed bundles, into two trees under the output
 * folder: "server" for updates and "package" for installing. Run checks the versions, clears the
 * old output, then writes scripts, bundles and lists into both trees before the server's version
 * files. The archive comes at the end because it is filled by reading the finished streaming
 * folder back from disk. The helpers throw Failure, which Run turns into a false return and an
 * error text.
 */
#include "Publish.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "engine/io/Files.h"
#include "engine/io/Md5.h"
#include "engine/io/ZipWriter.h"

namespace mv::publish {

namespace fs = std::filesystem;

namespace {

// Thrown by the helpers and by Run itself, and caught at the end of Run, so the steps between need
// no error checks of their own.
struct Failure {
    std::string why;
};

std::string Read(const fs::path& p) {
    std::string why;
    auto text = Files::ReadAll(p.string(), &why);
    if (!text) throw Failure{p.string() + ": " + why};
    return std::move(*text);
}

void Write(const fs::path& p, const std::string& bytes) {
    std::string why;
    // The || stops at the first step that fails, so `why` describes that step.
    if (!Files::CreateDirectories(p.parent_path().string(), &why) || !Files::WriteAtomic(p.string(), bytes, &why))
        throw Failure{p.string() + ": " + why};
}

// Every regular file below `dir`, by its "/"-separated path relative to it, sorted.
std::map<std::string, fs::path> FilesBelow(const fs::path& dir) {
    // The map's key order fixes the order of list lines and archive entries, whatever order the
    // directory walk yields.
    std::map<std::string, fs::path> out;
    std::error_code ec;
    // A missing folder gives an empty map, not a Failure; Run decides what that means. Without
    // scripts it stops, while without an AssetBundles folder it counts 0 bundles.
    if (!fs::is_directory(dir, ec)) return out;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) out[fs::relative(it->path(), dir, ec).generic_string()] = it->path();
    if (ec) throw Failure{dir.string() + ": " + ec.message()};
    return out;
}

}  // namespace

// `digit` tells whether the current component has a digit yet. In "1..4" the first dot resets it,
// so the second dot finds it false and the version is refused. The check on the last character
// covers the final component.
bool ValidVersion(const std::string& v) {
    if (v.empty() || v.front() == '.' || v.back() == '.') return false;
    bool digit = false;
    for (char c : v) {
        if (c == '.') {
            if (!digit) return false;
            digit = false;
        } else if (c >= '0' && c <= '9') {
            digit = true;
        } else {
            return false;
        }
    }
    return true;
}

std::string FolderName(const std::string& version) {
    std::string s = version;
    std::replace(s.begin(), s.end(), '.', '_');
    return s;
}

bool Run(const Options& o, Result& result, std::string& error) {
    try {
        if (!ValidVersion(o.version)) throw Failure{"\"" + o.version + "\" is not a version (like 1.4.12)"};
        if (!o.minVersion.empty() && !ValidVersion(o.minVersion))
            throw Failure{"\"" + o.minVersion + "\" is not a version (like 1.4.12)"};
        const fs::path game = o.gameDir;
        const fs::path lua = game / "scriptroot/lua";
        auto scripts = FilesBelow(lua);
        if (scripts.empty()) throw Failure{lua.string() + ": no Lua scripts to publish"};

        const fs::path server = fs::path(o.outDir) / "server";
        const fs::path versionDir = server / FolderName(o.version);
        const fs::path streaming = fs::path(o.outDir) / "package/StreamingAssets";
        // A version folder is written whole: what it held before goes.
        std::error_code ec;
        fs::remove_all(versionDir, ec);
        // The parent is the whole package folder, so an earlier android.apk goes too. Folders of
        // other versions under server stay.
        fs::remove_all(streaming.parent_path(), ec);

        // The list's keys name the files from the script data root ("/lua/Main.lua");
        // on the server a file lies at <version>/lua + key (lua64 for 64-bit devices).
        std::string list;
        ZipWriter pack;
        for (const auto& [rel, file] : scripts) {
            std::string bytes = Read(file);
            list += "/lua/" + rel + "|" + Md5::OfString(bytes) + "\n";
            for (const char* width : {"lua", "lua64"}) Write(versionDir / width / "lua" / rel, bytes);
            // The move empties `bytes`, so it has to follow the hash and both writes. Entries are
            // named without the "/lua/" prefix of the list keys: "/lua/Main.lua" is "Main.lua"
            // here.
            pack.Add(rel, std::move(bytes));
        }
        for (const char* width : {"lua", "lua64"}) {
            Write(versionDir / width / "files.txt", list);
            Write(streaming / width / "files.txt", list);
            std::string why;
            Files::CreateDirectories((streaming / width).string(), &why);
            if (!pack.Write((streaming / width / "lua_pack.zip").string(), &why)) throw Failure{why};
        }
        result.luaFiles = static_cast<int>(scripts.size());

        // Asset bundles as mv-pack built them; without any, empty lists.
        std::string bundleList, routes;
        if (!o.bundlesDir.empty()) {
            const fs::path packed = o.bundlesDir;
            // Once a bundle folder is given, both lists must be readable, or the publish fails.
            bundleList = Read(packed / "BundleCRC.txt");
            routes = Read(packed / "PathMatcher.txt");
            for (const auto& [rel, file] : FilesBelow(packed / "AssetBundles")) {
                std::string bytes = Read(file);
                Write(versionDir / "AssetBundles" / rel, bytes);
                Write(streaming / "AssetBundles" / rel, bytes);
                // Counts files, so manifests below AssetBundles add to the number as well.
                ++result.bundles;
            }
        }
        Write(versionDir / "BundleCRC.txt", bundleList);
        Write(versionDir / "PathMatcher.txt", routes);
        Write(streaming / "BundleCRC.txt", bundleList);
        Write(streaming / "PathMatcher.txt", routes);
        Write(streaming / "version.txt", o.version);

        // The version goes out last, once everything it names is in place.
        std::string minimum = o.minVersion;
        if (minimum.empty()) {
            auto existing = Files::ReadAll((server / "hard_version.txt").string());
            // A stored minimum survives later publishes: with "1.2.0" on the server, publishing
            // 1.4.12 keeps 1.2.0. A missing or invalid one gives way to the version being
            // published.
            minimum = existing && ValidVersion(*existing) ? *existing : o.version;
        }
        Write(server / "hard_version.txt", minimum);
        Write(server / "version.txt", o.version);

        // The Android-style package: a ZIP whose assets/ folder is the streaming folder.
        ZipWriter apk;
        // The archive is written beside the streaming folder, not in it, so it never packs itself.
        for (const auto& [rel, file] : FilesBelow(streaming)) apk.Add("assets/" + rel, Read(file));
        std::string why;
        if (!apk.Write((streaming.parent_path() / "android.apk").string(), &why)) throw Failure{why};

        result.serverDir = server.string();
        result.packageDir = streaming.parent_path().string();
        return true;
    } catch (const Failure& f) {
        error = f.why;
        return false;
    }
}

}  // namespace mv::publish
