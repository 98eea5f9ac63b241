#pragma once
// The debug tools' manager slot. The shell never calls it; the registry only needs
// a component under its name.
#include "engine/core/Component.h"

namespace mv {

class HttpTestManager : public Component {
public:
    MV_OBJECT_TYPE(HttpTestManager)
    static void Declare(TypeBuilder<HttpTestManager>& t) { t.Base<Component>(); }
};

}  // namespace mv
