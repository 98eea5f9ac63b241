/*
 * Writes each step as one info line, with "?" as the name when there is no object.
 */
#include "core/LifecycleLogger.h"

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"

namespace mv {

void LifecycleLogger::Declare(TypeBuilder<LifecycleLogger>& t) { t.Module("Mistvale"); }

void LifecycleLogger::Step(const char* what) {
    LogInfo("[lifecycle] " + (gameObject() ? gameObject()->name() : std::string("?")) + ": " + what);
}

}  // namespace mv
