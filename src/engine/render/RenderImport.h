#pragma once
// The asset kinds of drawing, imported from game-folder files and bundle entries
// through the asset-kind registry (docs/game-folder.md gives the sidecars):
//   "texture"      .png .jpg .jpeg; sidecar: filterMode, wrapMode
//   "sprite"       an image whose sidecar says "kind": "sprite": rect, pivot,
//                  border, pixelsPerUnit
//   "spritesheet"  an image whose sidecar lists named sprites
//   "shader"       .shader: a shader description (as Shaders/<name>.json)
//   "material"     .mat: {"shader", "renderQueue", "properties", "keywords"}
#include <string>

#include <nlohmann/json.hpp>

namespace mv {

class Material;

void RegisterRenderImporters();
// A material from its JSON; null with `error` when broken.
Material* MaterialFromJson(const nlohmann::json& doc, std::string& error);

}  // namespace mv
