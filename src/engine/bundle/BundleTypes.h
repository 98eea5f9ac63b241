#pragma once
namespace mv {

// Registers the bundle area's types, the "manifest" asset kind, the scene source
// of loaded bundles and the "Bundles" engine module. Safe to repeat.
void RegisterBundleTypes();

}  // namespace mv
