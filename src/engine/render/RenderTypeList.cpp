/*
 * Registers the drawing types with the script type registry, then the importers for their asset
 * kinds. The one type declared here holds no state and forwards reads of the screen's size to the
 * core values. Nothing here guards against a second call, so repeating it rests on Register and
 * RegisterRenderImporters accepting that.
 */
#include "engine/render/RenderTypeList.h"

#include "engine/core/GameObject.h"
#include "engine/core/Screen.h"
#include "engine/render/Camera.h"
#include "engine/render/Graphics.h"
#include "engine/render/ImageEffect.h"
#include "engine/render/LineRenderer.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/RenderImport.h"
#include "engine/render/SortingLayer.h"
#include "engine/render/Sprite.h"
#include "engine/render/SpriteRenderer.h"

namespace mv {

namespace {
// The screen's size as scripts read it (core keeps the one value every module reads).
class ScreenInfo {
public:
    MV_CLASS(ScreenInfo, void)
};
}  // namespace

void ScreenInfo::Declare(TypeBuilder<ScreenInfo>& t) {
    // Both properties are getters that run at each read, so a script sees the current size after a
    // change, and neither is given a setter.
    t.Module("Engine")
        .StaticProperty("width", [] { return Screen::width; })
        .StaticProperty("height", [] { return Screen::height; });
    // Scripts know the type as Screen; the C++ name differs because Screen already names the core
    // holder read above.
    t.Info().name = "Screen";
}

void RegisterRenderTypes() {
    TypeRegistry::Register<RenderAsset>();
    TypeRegistry::Register<Texture>();
    TypeRegistry::Register<RenderTexture>();
    TypeRegistry::Register<Sprite>();
    TypeRegistry::Register<SpriteSheet>();
    TypeRegistry::Register<Shader>();
    TypeRegistry::Register<Material>();
    TypeRegistry::Register<MaterialPropertyBlock>();
    TypeRegistry::Register<Mesh>();
    TypeRegistry::Register<Gradient>();
    TypeRegistry::Register<Renderer>();
    TypeRegistry::Register<SpriteRenderer>();
    TypeRegistry::Register<MeshFilter>();
    TypeRegistry::Register<MeshRenderer>();
    TypeRegistry::Register<LineRenderer>();
    TypeRegistry::Register<TrailRenderer>();
    TypeRegistry::Register<Camera>();
    TypeRegistry::Register<ImageEffect>();
    TypeRegistry::Register<SortingLayer>();
    TypeRegistry::Register<Graphics>();
    TypeRegistry::Register<ScreenInfo>();
    RegisterRenderImporters();
}

}  // namespace mv
