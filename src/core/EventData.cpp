/*
 * Exposes the listener record to the scripts, with a Clear that lets them empty a record and fill
 * it again.
 */
#include "core/EventData.h"

namespace mv {

void EventData::Declare(TypeBuilder<EventData>& t) {
    t.Module("Mistvale")
        .Constructor<>()
        .Field("handler", &EventData::handler)
        .Field("instance", &EventData::instance)
        .Field("parmSelf", &EventData::parmSelf)
        .Field("priority", &EventData::priority)
        .Field("Name", &EventData::Name)
        .Method("Clear", &EventData::Clear);
}

void EventData::Clear() {
    handler = nullptr;
    instance = nullptr;
    parmSelf = nullptr;
    // Back to the value a new record starts with.
    priority = 0;
}

}  // namespace mv
