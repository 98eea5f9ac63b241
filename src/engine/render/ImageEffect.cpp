/*
 * Draws the source through the effect's material with Graphics::Blit; a null material makes it a
 * plain copy.
 */
#include "engine/render/ImageEffect.h"

#include "engine/render/Graphics.h"

namespace mv {

void ImageEffect::Declare(TypeBuilder<ImageEffect>& t) { t.Module("Engine").Field("material", &ImageEffect::material); }

void ImageEffect::OnRenderImage(RenderTexture* source, RenderTexture* destination) {
    Graphics::Blit(source, destination, material.Get());
}

}  // namespace mv
