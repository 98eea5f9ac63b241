/*
 * Registers both command types as constructible without arguments; Execute is listed on the base
 * type only.
 */
#include "core/ControllerCommand.h"

namespace mv {

void ControllerCommand::Declare(TypeBuilder<ControllerCommand>& t) {
    t.Module("Mistvale").Constructor<>().Method("Execute", &ControllerCommand::Execute);
}

void ManagerInitedCommand::Declare(TypeBuilder<ManagerInitedCommand>& t) {
    t.Module("Mistvale").Constructor<>();
}

}  // namespace mv
