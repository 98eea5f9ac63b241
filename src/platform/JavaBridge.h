#pragma once
// Holds the Android activity objects for the scripts. This shell runs no Java
// machine, so on every platform both stay empty (nil to the scripts).
#include <memory>

#include "engine/core/TypeRegistry.h"

namespace mv {

class JavaBridge {
public:
    MV_CLASS(JavaBridge, void)

    static std::shared_ptr<JavaBridge> Instance();

    Variant _aj_ins;  // the engine's player class
    Variant _ao_ins;  // the current activity
};

}  // namespace mv
