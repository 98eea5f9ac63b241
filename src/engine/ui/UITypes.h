#pragma once
// Registers the UI classes for scripts and data files (module "Engine").
namespace mv {

void RegisterUITypes();

}  // namespace mv
