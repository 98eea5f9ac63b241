#pragma once
namespace mv {
// Registers the navigation classes under `Engine` and the "navmesh" asset kind.
void RegisterNavTypes();
}  // namespace mv
