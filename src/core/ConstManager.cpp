/*
 * Registers the boot settings and takes them over from the boot component.
 */
#include "core/ConstManager.h"

#include "core/GameEntry.h"

namespace mv {

void ConstManager::Declare(TypeBuilder<ConstManager>& t) {
    t.Module("Mistvale");
    DeclareBootFields(t);
    t.Field("CrashlogUploadVersion", &ConstManager::CrashlogUploadVersion);
}

void ConstManager::Init(const GameEntry& e, bool storedConsole) {
    // Assigns just the BootFields part; CrashlogUploadVersion stays as it was.
    static_cast<BootFields&>(*this) = e;
    // Must follow the assignment above, which overwrites Console.
    Console = e.Console || storedConsole;
}

}  // namespace mv
