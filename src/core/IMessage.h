#pragma once
// A message of the command pattern, for the scripts' use.
#include <string>

#include "engine/core/TypeRegistry.h"

namespace mv {

class IMessage {
public:
    MV_CLASS(IMessage, void)
    virtual ~IMessage() = default;

    virtual std::string Name() const = 0;
    virtual Variant Body() const = 0;
    virtual void SetBody(Variant body) = 0;
    virtual std::string Type() const = 0;
    virtual void SetType(std::string type) = 0;
    virtual std::string ToString() const = 0;
};

}  // namespace mv
