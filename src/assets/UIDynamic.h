#pragma once
// The component on every sprite-sheet template: its textures and sprites, set
// when the sheet is authored, and a lookup of the sprites by name.
#include <map>
#include <string>
#include <vector>

#include "engine/core/Component.h"

namespace mv {

class UIDynamic : public Component {
public:
    MV_CLASS(UIDynamic, Component)

    std::string Tag;
    std::vector<Handle<Object>> Atlas;
    std::vector<Handle<Object>> Sprites;

    // Rebuilds the lookup from Sprites (none skipped; names are unique in a sheet,
    // and a repeated name keeps its first sprite).
    void Generate();
    // The sprite of that name, or null with the red "Not Found Dynamic Sprite" line.
    Object* Get(const std::string& name) const;

private:
    std::map<std::string, Handle<Object>, std::less<>> _LookUp;
};

}  // namespace mv
