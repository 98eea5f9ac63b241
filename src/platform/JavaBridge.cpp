/*
 * Registers the bridge with the script type system and builds its one shared instance on first
 * use.
 */
#include "platform/JavaBridge.h"

namespace mv {

void JavaBridge::Declare(TypeBuilder<JavaBridge>& t) {
    t.Module("Mistvale")
        .Constructor<>()
        .StaticProperty("Instance", &JavaBridge::Instance)
        .ReadOnlyField("_aj_ins", &JavaBridge::_aj_ins)
        .ReadOnlyField("_ao_ins", &JavaBridge::_ao_ins);
}

// The static local keeps a reference of its own, so the instance outlives the scripts' handles.
std::shared_ptr<JavaBridge> JavaBridge::Instance() {
    static std::shared_ptr<JavaBridge> instance = std::make_shared<JavaBridge>();
    return instance;
}

}  // namespace mv
