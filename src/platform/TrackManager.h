#pragma once
// The scripts' analytics calls. No analytics service is attached to this shell:
// every call is accepted and has no effect, in any order.
#include <map>
#include <string>

#include "engine/core/Component.h"

namespace mv {

class TrackManager : public Component {
public:
    MV_CLASS(TrackManager, Component)

    void AccountLogIn(const std::string&) {}
    void AccountLogOut() {}
    void SetUserSet(const std::string&, const Variant&) {}
    void SetUserSetOnce(const std::string&, const Variant&) {}
    void SetSuperProperties(const std::string&, const Variant&) {}
    void SendTrackEvent(const std::string&, const Variant&) {}
    void SendActivationProgress(int32_t, const std::string&, bool) {}
    std::string GetDeviceID() { return {}; }
    // A new empty table each call, for the scripts to fill.
    Variant GetContainer() { return Variant(Variant::Array{}); }
    Variant GetList() { return Variant(Variant::Array{}); }

private:
    std::map<std::string, Variant> _userSet;
};

}  // namespace mv
