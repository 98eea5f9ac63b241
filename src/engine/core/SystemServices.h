#pragma once
// What the host system offers the game: its clipboard and opening a URL. A window
// backend installs the real ones; without one the clipboard is kept in memory and
// URLs are only recorded (a headless run opens nothing). Main thread only.
#include <functional>
#include <string>

namespace mv {

class SystemServices {
public:
    struct Backend {
        std::function<void(const std::string&)> setClipboard;
        std::function<std::string()> getClipboard;
        std::function<void(const std::string&)> openUrl;
        bool window = false;  // a window shows the game to a person
    };
    // Null members keep the in-memory behaviour for that service.
    static void Install(Backend backend);

    static void SetClipboard(const std::string& text);
    static std::string GetClipboard();
    // Hands the URL to the system (when a backend can); the last one is kept.
    static void OpenURL(const std::string& url);
    static const std::string& LastOpenedURL();
    // Whether a person watches the game in a window (else progress goes to the console).
    static bool HasWindow();

    static void Reset();
};

}  // namespace mv
