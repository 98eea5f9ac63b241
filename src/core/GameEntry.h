#pragma once
// The boot component on the first scene: creates the facade, copies the boot
// settings into ConstManager and hands over to the launch manager.
#include <map>
#include <string>
#include <vector>

#include "core/BootFields.h"
#include "engine/core/Component.h"

namespace mv {

class GameEntry : public Component, public BootFields {
public:
    MV_CLASS(GameEntry, Component)


    // Values the boot configuration gives for the fields above; applied through the
    // declaration when the component wakes, before anything reads them.
    static void SetBootFields(std::map<std::string, Variant> fields);

    void Awake() override;
    void Start() override;
};

}  // namespace mv
