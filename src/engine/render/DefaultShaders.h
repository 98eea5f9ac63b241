#pragma once
// The engine's own shader descriptions (the same format as a game's
// "Shaders/<name>.json"): "Sprites/Default", "UI/Default" (masks by stencil,
// fill, grey), "UI/Text" (glyph coverage in the atlas's alpha), "Lines/Default",
// "Hidden/BlitCopy" and "ImageEffects/Greyscale".
#include <string_view>

namespace mv {

// The JSON text of a builtin shader; null for other names.
const char* BuiltinShaderSource(std::string_view name);

}  // namespace mv
