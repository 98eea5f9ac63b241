#pragma once
// A full-screen image effect: a component on a camera's object that
// post-processes the camera's image. The camera draws into a temporary texture;
// each enabled effect, in component order, turns its source into its
// destination in OnRenderImage (the default draws the source through
// `material`, which samples it as "_MainTex"); the last one writes the camera's
// target. Graphics::Blit is the way to draw in OnRenderImage. Main thread only.
#include "engine/core/Component.h"
#include "engine/render/Material.h"

namespace mv {

class ImageEffect : public Component {
public:
    MV_CLASS(ImageEffect, Component)

    Handle<Material> material;

    virtual void OnRenderImage(RenderTexture* source, RenderTexture* destination);
};

}  // namespace mv
