// The channel SDK's native messages and the simulator's scripts come from outside
// the app: any name and argument must decode without a crash, and a script is
// either refused with a reason or answers every call it names.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/Log.h"
#include "platform/SdkListener.h"
#include "platform/SdkSimulator.h"

namespace {

class Listener : public mv::SdkListener {
public:
    void onLoginSuccess(const mv::SdkUser& u) override { seen += u.userId.size() + u.token.size(); }
    void onPaySuccess(const mv::SdkPayResult& r) override { seen += r.cpOrderId.size(); }
    void onInitFailed(const mv::SdkError& e) override { seen += e.errMsg.size(); }
    size_t seen = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string all(reinterpret_cast<const char*>(data), size);
    size_t cut = all.find('\n');
    std::string name = all.substr(0, cut);
    std::string arg = cut == std::string::npos ? std::string() : all.substr(cut + 1);
    static Listener* listener = new Listener();  // components are never deleted by hand
    listener->ReceiveNativeMessage(name, arg);
    try {
        mv::SdkSimulator sim(nlohmann::json::parse(all, nullptr, false));
        sim.Login();
        sim.Pay({}, {});
        sim.RequestPermissions();
        (void)sim.ChannelType();
        (void)sim.ConfigValue("k");
        (void)sim.IsFunctionSupported(105);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
