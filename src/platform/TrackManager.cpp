/*
 * Publishes the analytics calls to the scripts by name, so that scripts using them run on although
 * nothing is sent.
 */
#include "platform/TrackManager.h"

namespace mv {

// A name must stay listed while a script still calls it, even though its method has no effect.
void TrackManager::Declare(TypeBuilder<TrackManager>& t) {
    t.Module("Mistvale")
        .Method("AccountLogIn", &TrackManager::AccountLogIn)
        .Method("AccountLogOut", &TrackManager::AccountLogOut)
        .Method("SetUserSet", &TrackManager::SetUserSet)
        .Method("SetUserSetOnce", &TrackManager::SetUserSetOnce)
        .Method("SetSuperProperties", &TrackManager::SetSuperProperties)
        .Method("SendTrackEvent", &TrackManager::SendTrackEvent)
        .Method("SendActivationProgress", &TrackManager::SendActivationProgress)
        .Method("GetDeviceID", &TrackManager::GetDeviceID)
        .Method("GetContainer", &TrackManager::GetContainer)
        .Method("GetList", &TrackManager::GetList);
}

}  // namespace mv
