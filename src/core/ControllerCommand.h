#pragma once
// Command-pattern base types kept for the scripts; no shell code creates them.
#include <memory>

#include "core/IMessage.h"

namespace mv {

class ControllerCommand {
public:
    static void Declare(TypeBuilder<ControllerCommand>& t);
    virtual ~ControllerCommand() = default;
    virtual void Execute(std::shared_ptr<IMessage> message, Variant::Array parameters) {}
};

class ManagerInitedCommand : public ControllerCommand {
public:
    static void Declare(TypeBuilder<ManagerInitedCommand>& t);
    void Execute(std::shared_ptr<IMessage> message, Variant::Array parameters) override {}
};

}  // namespace mv
