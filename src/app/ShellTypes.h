#pragma once
// The composition root: which types exist, in which order they are bound into
// Lua, and which managers the facade creates.
namespace mv {

// Registers every engine and shell type and sets the facade's manager list.
// Idempotent.
void RegisterShellTypes();

}  // namespace mv
