/*
 * Polls the host's network state in Update and keeps the result in a shared atomic flag, which
 * OnGUI reads to decide whether to draw the notice.
 */
#include "net/Reachability.h"

#include <ifaddrs.h>
#include <net/if.h>

#include "core/Deployment.h"
#include "engine/core/Gui.h"
#include "engine/core/Time.h"

namespace mv {

void Reachability::Declare(TypeBuilder<Reachability>& t) {
    t.Module("Mistvale").Method("CheckNetworkDisconnected", &Reachability::CheckNetworkDisconnected);
}

bool Reachability::AnyInterfaceUp() {
    ifaddrs* list = nullptr;
    // A failed query counts as no interface, so with no forced setting the network is reported
    // down.
    if (::getifaddrs(&list) != 0) return false;
    bool up = false;
    for (ifaddrs* a = list; a && !up; a = a->ifa_next) {
        if (!a->ifa_addr) continue;
        unsigned flags = a->ifa_flags;
        // Must be up, running and not loopback; the loop ends at the first match.
        up = (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
    }
    ::freeifaddrs(list);
    return up;
}

bool Reachability::InternetReachable() {
    const std::string& forced = Deployment::Get().NetworkReachable;
    if (forced == "yes") return true;
    if (forced == "no") return false;
    return AnyInterfaceUp();
}

void Reachability::Update() {
    // Runs at frames 0, 30, 60; in between the flag keeps its last answer.
    if (Time::frameCount() % 30 == 0) *_physical_disconnected = !InternetReachable();
}

void Reachability::OnGUI() {
    if (!*_physical_disconnected) return;
    // Tall enough for one line at the notice's font size.
    Gui::Label(Rect{0, 0, 400, static_cast<float>(kFontSize) + 10}, kNotice, Color{1, 0, 0, 1}, kFontSize);
}

}  // namespace mv
