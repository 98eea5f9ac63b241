#pragma once
// The component on every sprite-sheet template: its textures and sprites, set
// when the sheet is authored, and a lookup of the sprites by name.
#include <map>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture.h"

namespace mv {

class UIDynamic : public Component {
public:
    MV_CLASS(UIDynamic, Component)

    std::string Tag;
    std::vector<Handle<Texture>> Atlas;
    std::vector<Handle<Sprite>> Sprites;

    // Rebuilds the lookup from Sprites (none skipped; names are unique in a sheet,
    // and a repeated name keeps its first sprite).
    void Generate();
    // The sprite of that name, or null with the red "Not Found Dynamic Sprite" line.
    Sprite* Get(const std::string& name) const;

private:
    std::map<std::string, Handle<Sprite>, std::less<>> _LookUp;
};

}  // namespace mv
