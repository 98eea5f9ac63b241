#pragma once
// Registers every engine class for scripts (module "Engine"), one list per engine
// area in layer order. Idempotent; the Lua binder reads them from the TypeRegistry
// in registration order.
namespace mv {

void RegisterEngineTypes();

}  // namespace mv
