#pragma once
// The shell core's run-wide state (the event bus's bridge to the scripts, the
// pending boot fields, the deployment settings) as an engine module, so it goes
// back to a fresh start with the engine.
namespace mv {

void InstallShellModule();

}  // namespace mv
