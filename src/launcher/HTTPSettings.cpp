/*
 * Completes web request options without overriding the caller: a poster or CA file that is already
 * set is kept.
 */
#include "launcher/HTTPSettings.h"

#include "engine/core/MainThreadQueue.h"

#if __has_include("core/Deployment.h")
#include "core/Deployment.h"
// Without that header the CA field keeps the caller's value.
#define MV_HAVE_DEPLOYMENT 1
#endif

namespace mv {

WebRequest::Options HTTPSettings::Options() { return Complete({}); }

WebRequest::Options HTTPSettings::Complete(WebRequest::Options options) {
    if (!options.post) options.post = [](std::function<void()> fn) { MainThreadQueue::Post(std::move(fn)); };
#ifdef MV_HAVE_DEPLOYMENT
    if (options.extraCAFile.empty()) options.extraCAFile = Deployment::Get().ExtraCAFile;
#endif
    return options;
}

}  // namespace mv
