#pragma once
// Registers the scene layer's classes for scripts (module "Engine") and links the
// scene lists into object creation.
namespace mv {

void RegisterSceneTypes();

}  // namespace mv
