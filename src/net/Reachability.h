#pragma once
// Watches the physical network: every 30th frame it asks whether the internet
// is reachable, and while it is not it draws a red notice at the top left.
// The net manager's watchdog reads the answer from its timer thread.
#include <atomic>
#include <memory>

#include "engine/core/Component.h"

namespace mv {

class Reachability : public Component {
public:
    MV_CLASS(Reachability, Component)

    static constexpr const char* kNotice = "物理网络断开";
    static constexpr int kFontSize = 40;

    // True while the last check found the network down. Any thread.
    bool CheckNetworkDisconnected() const { return _physical_disconnected->load(); }
    // The flag itself, for readers on other threads that must not hold the component.
    std::shared_ptr<const std::atomic<bool>> SharedFlag() const { return _physical_disconnected; }

    // The host's answer: the NetworkReachable deployment setting when it is "yes"
    // or "no"; with "auto", whether an interface other than loopback is up.
    static bool InternetReachable();
    static bool AnyInterfaceUp();

    void Update() override;
    void OnGUI() override;

private:
    std::shared_ptr<std::atomic<bool>> _physical_disconnected = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace mv
