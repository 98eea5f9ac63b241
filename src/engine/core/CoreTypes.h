#pragma once
// Registers the core engine classes for scripts (module "Engine"), in binding order.
namespace mv {

void RegisterCoreTypes();

}  // namespace mv
