#pragma once
// Command-pattern base types kept for the scripts; no shell code creates them.
#include <memory>

#include "core/IMessage.h"

namespace mv {

class ControllerCommand {
public:
    MV_CLASS(ControllerCommand, void)
    virtual ~ControllerCommand() = default;
    virtual void Execute(std::shared_ptr<IMessage> message, Variant::Array parameters) {}
};

class ManagerInitedCommand : public ControllerCommand {
public:
    MV_CLASS(ManagerInitedCommand, ControllerCommand)
    void Execute(std::shared_ptr<IMessage> message, Variant::Array parameters) override {}
};

}  // namespace mv
