// Arbitrary text through both list parsers and the compares: nothing crashes, and
// no key that could leave its folder survives parsing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/core/Log.h"
#include "launcher/UpdateAbstract.h"

namespace {

// Aborts rather than relying on assert, so the checks also run in builds that define NDEBUG.
void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A static initialiser runs once per process, so the sinks are cleared on the first input and
    // not again.
    static bool quiet = (mv::Log::ClearSinks(), true);
    (void)quiet;
    std::string_view all(reinterpret_cast<const char*>(data), size);
    // A \x01 byte (else the middle) divides a "local" from a "remote" text.
    size_t cut = all.find('\x01');
    // For "ab\x01cd" the cut is 2, giving "ab" here and "\x01cd" as remote: the marker byte stays
    // at the front of remote. With no marker, five bytes split into two and three.
    std::string_view local = all.substr(0, cut == std::string_view::npos ? all.size() / 2 : cut);
    std::string_view remote = all.substr(local.size());

    auto files = mv::UpdateAbstract::_OrganizeMD5(all);
    for (const auto& [key, e] : files) {
        Check(mv::UpdateAbstract::IsSafeKey(key, true));
        Check(key.find('|') == std::string::npos && key.find('\n') == std::string::npos &&
              key.find('\r') == std::string::npos);
        Check(e->state == mv::FileState::Stay);
    }
    auto bundles = mv::UpdateAbstract::_OrganizeCRC(all);
    for (const auto& [key, e] : bundles) {
        Check(mv::UpdateAbstract::IsSafeKey(key, false));
        Check(e->size >= 0);
    }

    mv::UpdateAbstract abs;
    abs.LuaFileCompare(local, remote);
    abs.BundleCompare(local, remote);
    size_t listed = 0;
    for (auto s : {mv::FileState::Add, mv::FileState::Delete, mv::FileState::Replace}) {
        for (const auto& e : abs.FileRecords(s)) Check(e->state == s && mv::UpdateAbstract::IsSafeKey(e->key, true));
        for (const auto& e : abs.BundleRecords(s)) Check(e->state == s && mv::UpdateAbstract::IsSafeKey(e->key, false));
        listed += abs.FileRecords(s).size();
    }
    // A listed file has to come from one of the two lists, so two local and three remote entries
    // allow at most five records over the three states. Bundle records are not counted here.
    Check(listed <= abs.local_file_abs.size() + abs.remote_file_abs.size());
    return 0;
}
