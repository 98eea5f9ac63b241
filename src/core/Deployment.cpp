/*
 * Ties setting names to the members of one shared Deployment object and attaches value checks to
 * two of them.
 */
#include "core/Deployment.h"

namespace mv {

void Deployment::Declare(TypeBuilder<Deployment>& t) {
    t.Internal()
        .Field("UpdateURL", &Deployment::UpdateURL)
        .Field("LiveServerHost", &Deployment::LiveServerHost)
        .Field("TestServerHost", &Deployment::TestServerHost)
        .Field("TapTapStoreId", &Deployment::TapTapStoreId)
        .Field("AppStoreId", &Deployment::AppStoreId)
        .Field("IosBundleId", &Deployment::IosBundleId)
        .Field("CrashReporterAppId", &Deployment::CrashReporterAppId)
        .Field("ExtraCAFile", &Deployment::ExtraCAFile)
        .Field("NetworkReachable", &Deployment::NetworkReachable)
        .Check("\"auto\", \"yes\" or \"no\"",
               [](const Variant& v) {
                   // The match is exact, so "Yes" or an empty string fails the check.
                   const std::string& s = v.AsString();
                   return s == "auto" || s == "yes" || s == "no";
               })
        .Field("Force32Bit", &Deployment::Force32Bit)
        .Field("InflateLimitBytes", &Deployment::InflateLimitBytes)
        .Check("a positive integer", [](const Variant& v) { return v.AsInt() > 0; });
}

Deployment& Deployment::Get() {
    // Built on the first call, which C++ makes thread-safe for a local static; later calls return
    // the same object, so a write through the reference is seen by every caller.
    static Deployment d;
    return d;
}

}  // namespace mv
