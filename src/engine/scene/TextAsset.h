#pragma once
// A file of the resource folder that is not an object template: its bytes, as text.
#include <string>

#include "engine/core/Object.h"
#include "engine/core/TypeRegistry.h"

namespace mv {

class TextAsset : public Object {
public:
    MV_CLASS(TextAsset, Object)

    TextAsset(std::string name, std::string text);
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

}  // namespace mv
