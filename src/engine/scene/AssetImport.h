#pragma once
// Turns the bytes of a game-folder file or a bundle entry into an engine asset,
// by kind. Each engine area registers the kinds it owns ("texture", "sprite",
// "spritesheet", "font", "shader", "audioclip", "controller", "skeleton", ...);
// object templates, scenes and text assets are the scene layer's own. A file's
// optional sidecar is JSON beside it, named after the whole file plus ".meta"
// ("Icon.png.meta"): it says what the file becomes (a texture, a sprite, a sprite
// sheet) and with which settings. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mv {

class Object;

struct AssetSource {
    std::string path;          // the asset's name as callers ask for it ("UI/Icon")
    std::string fileName;      // the file or entry it comes from ("UI/Icon.png")
    std::string bytes;         // its content
    nlohmann::json meta;       // the sidecar, or null
    // Another file of the same folder or bundle, by name relative to this one's
    // folder; nullopt when there is none (a sprite sheet's texture, a font's data).
    std::function<std::optional<std::string>(std::string_view name)> readSibling;
    // Another asset this one names (a skeleton's attachment sprites, a frame
    // list's frames), named as the documents beside it name assets: a resource
    // path for the game folder, an asset of the same bundle ("Sheet/Sprite" for a
    // sprite of a sheet) for a bundle entry. Null when there is none. It may be
    // kept and called later (a skeleton resolves its sprites as it first draws);
    // once its bundle is unloaded it gives null.
    std::function<Object*(std::string_view name)> loadAsset;
};

// Makes the asset, or null with `error` set to why (one line, no file name: the
// caller adds where).
using AssetImporter = std::function<Object*(const AssetSource& src, std::string& error)>;

class AssetImporters {
public:
    // `extensions` (".png", ".jpg") are the files that become this kind when no
    // sidecar says otherwise. Registering a kind again replaces it.
    static void Register(std::string kind, AssetImporter importer, std::vector<std::string> extensions = {});
    static const AssetImporter* Find(std::string_view kind);
    // The kind for a file: its sidecar's "kind", else by extension; "" for none.
    static std::string KindOf(std::string_view fileName, const nlohmann::json& meta);
    // Imports by the source's kind; null (and error) when no importer has it.
    static Object* Import(const AssetSource& src, std::string& error);
};

}  // namespace mv
