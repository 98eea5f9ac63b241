#pragma once
// Registers the engine's classes for scripts (module "Engine"). Idempotent; the
// Lua binder reads them from the TypeRegistry in registration order.
namespace mv {

void RegisterEngineTypes();

}  // namespace mv
