/*
 * Keeps the installed SDK in one function-local static slot, which Install replaces and Get reads
 * without sharing ownership.
 */
#include "platform/ChannelSdk.h"

namespace mv {

namespace {
std::shared_ptr<ChannelSdk>& Slot() {
    static std::shared_ptr<ChannelSdk> sdk;
    return sdk;
}
}  // namespace

ChannelSdk* ChannelSdk::Get() { return Slot().get(); }
void ChannelSdk::Install(std::shared_ptr<ChannelSdk> sdk) { Slot() = std::move(sdk); }

}  // namespace mv
