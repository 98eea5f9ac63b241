#pragma once
// Base of the drawing assets (textures, sprites, shaders, materials, meshes). The
// render module keeps a list of the live ones so a test reset or shutdown can end
// them; a backend keeps its resource for an asset under the asset's instance id
// and is told when the asset goes (Release). Main thread only.
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/core/Object.h"
#include "engine/core/TypeRegistry.h"

namespace mv {

class RenderAsset : public Object {
public:
    MV_CLASS(RenderAsset, Object)
    RenderAsset();
    ~RenderAsset() override;

    // Every live drawing asset, oldest first.
    static std::vector<RenderAsset*> Live();
    // Ends every live drawing asset (test resets).
    static void DestroyAll();
    // Told with the instance id of every drawing asset that goes (backends free
    // their resources); one listener, set by the render module.
    static void SetReleaseListener(std::function<void(int64_t id)> fn);
};

}  // namespace mv
