#pragma once
// The debug tools' manager slot. The shell never calls it; the registry only needs
// a component under its name.
#include "engine/core/Component.h"

namespace mv {

class HttpTestManager : public Component {
public:
    MV_CLASS(HttpTestManager, Component)
};

inline void HttpTestManager::Declare(TypeBuilder<HttpTestManager>&) {}

}  // namespace mv
