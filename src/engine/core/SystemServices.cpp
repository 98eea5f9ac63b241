/*
 * Routes clipboard and URL requests to the installed backend, or to values kept in memory when the
 * backend has no function for them. Each service falls back separately.
 */
#include "engine/core/SystemServices.h"

#include "engine/core/Log.h"

namespace mv {

namespace {
struct State {
    SystemServices::Backend backend;
    std::string clipboard;
    std::string lastUrl;
};
State& S() {
    static State s;
    return s;
}
}  // namespace

void SystemServices::Install(Backend backend) { S().backend = std::move(backend); }

void SystemServices::SetClipboard(const std::string& text) {
    State& s = S();
    // With a backend function the in-memory text is left alone, so a backend that can set but not
    // get would read back the older text.
    if (s.backend.setClipboard)
        s.backend.setClipboard(text);
    else
        s.clipboard = text;
    // What was copied may be private (a code, an id): say that, not what.
    LogInfo("Clipboard: copied " + std::to_string(text.size()) + " bytes");
}

std::string SystemServices::GetClipboard() {
    State& s = S();
    return s.backend.getClipboard ? s.backend.getClipboard() : s.clipboard;
}

void SystemServices::OpenURL(const std::string& url) {
    State& s = S();
    // Recorded before the backend is called, with or without one.
    s.lastUrl = url;
    LogInfo("OpenURL: " + url);
    if (s.backend.openUrl) s.backend.openUrl(url);
}

const std::string& SystemServices::LastOpenedURL() { return S().lastUrl; }

bool SystemServices::HasWindow() { return S().backend.window; }

// Clears only the remembered values; the installed backend stays.
void SystemServices::Reset() {
    State& s = S();
    s.clipboard.clear();
    s.lastUrl.clear();
}

}  // namespace mv
