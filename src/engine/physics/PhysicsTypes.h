#pragma once
// Registers the 2D collider classes for scripts and data files (module "Engine").
namespace mv {

void RegisterPhysicsTypes();

}  // namespace mv
