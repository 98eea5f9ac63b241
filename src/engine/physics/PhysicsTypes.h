#pragma once
namespace mv {
// Registers the 2D physics classes under `Engine`.
void RegisterPhysicsTypes();
}  // namespace mv
