#pragma once
// The record of one listener, kept by the scripts; the shell creates none.
#include <string>

#include "core/EventManager.h"

namespace mv {

class EventData {
public:
    MV_CLASS(EventData, void)

    EventManager::EventHandler handler;
    Variant instance;
    Variant parmSelf;
    int priority = 0;
    std::string Name;

    // Forgets the listener; keeps the name.
    void Clear();
};

}  // namespace mv
