#pragma once
// The web request options the launcher's HTTP clients share: results through the
// engine's main-thread queue, and the deployment's extra CA file for https.
#include "engine/io/WebRequest.h"

namespace mv {

class HTTPSettings {
public:
    static WebRequest::Options Options();
    // Fills what `options` leaves open (no poster, no extra CA file).
    static WebRequest::Options Complete(WebRequest::Options options);
};

}  // namespace mv
