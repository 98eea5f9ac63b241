#include "core/Deployment.h"

namespace mv {

Deployment& Deployment::Get() {
    static Deployment d;
    return d;
}

}  // namespace mv
