/*
 * Indexes a sheet's sprites by name and answers lookups from that index alone, so Generate must
 * run before Get, and again after Sprites changes.
 */
#include "assets/UIDynamic.h"

#include "engine/core/Log.h"

namespace mv {

void UIDynamic::Declare(TypeBuilder<UIDynamic>& t) {
    t.Module("Mistvale")
        .Field("Tag", &UIDynamic::Tag)
        .Field("Atlas", &UIDynamic::Atlas)
        .Field("Sprites", &UIDynamic::Sprites)
        .Method("Generate", &UIDynamic::Generate)
        .Method("Get", &UIDynamic::Get);
}

void UIDynamic::Generate() {
    _LookUp.clear();
    // Handles that yield no sprite are left out, since the key is read from the sprite itself.
    for (const auto& s : Sprites)
        if (Sprite* sprite = s.Get()) _LookUp.emplace(sprite->name(), s);
}

Sprite* UIDynamic::Get(const std::string& name) const {
    auto it = _LookUp.find(name);
    // An entry whose handle no longer holds a sprite counts as not found.
    if (it != _LookUp.end() && it->second) return it->second.Get();
    LogInfo("<color=red>Not Found Dynamic Sprite: " + name + " " + Tag + " _LookUp " + std::to_string(_LookUp.size()) +
            "</color>");
    return nullptr;
}

}  // namespace mv
