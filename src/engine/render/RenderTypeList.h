#pragma once
// Registers the drawing classes for scripts (module "Engine") and the asset
// kinds they import ("texture", "sprite", "spritesheet", "shader", "material").
// Idempotent.
namespace mv {

void RegisterRenderTypes();

}  // namespace mv
