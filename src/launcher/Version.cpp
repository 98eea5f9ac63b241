/*
 * Reads the built-in and the persistent version text, decides which one is current, compares it
 * with versions from the server and writes the persistent copy back. Fetch has to finish before
 * the other calls can give a useful answer. Compare then remembers a server version, which
 * URLCompare and UpdateVersion use. Versions are kept as text and split into numbers only for
 * comparing and for the version code.
 */
#include "launcher/Version.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

#include "engine/core/Log.h"
#include "engine/io/Files.h"
#include "core/DeviceFolders.h"
#include "launcher/FileUtility.h"
#include "launcher/WWWRequest.h"

#if __has_include("core/ConstManager.h") && __has_include("core/GameFacade.h")
#include "core/ConstManager.h"
#include "core/GameFacade.h"
#define MV_HAVE_CONST_MANAGER 1
#endif

namespace mv {

namespace {

// isspace is undefined for negative values, which a plain char can hold, hence the cast.
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

void SetConstVersion(const std::string& v) {
#ifdef MV_HAVE_CONST_MANAGER
    if (GameFacade* facade = GameFacade::Instance())
        if (ConstManager* c = facade->GetConstManager()) c->Version = v;
#else
    (void)v;
#endif
}

}  // namespace

Version::Version() : Version(DeviceFolders::PersistentDataPath(), FileUtility::StreamingPath()) {}

Version::Version(std::string persistentFolder, std::string streamingFolder)
    : persistentFolder_(std::move(persistentFolder)), streamingFolder_(std::move(streamingFolder)) {}

// Adds its own "/", whereas Fetch appends the file name straight to streamingFolder_, so that
// folder has to end with a separator.
std::string Version::PersistentFilePath() const { return persistentFolder_ + "/" + VERSION_PATH; }

int32_t Version::ParseComponent(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // Only digits may follow the one sign, so "12b" and "+-3" count as 0.
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return 0;
    // Parse the magnitude wide so "-2147483648" is accepted and overflow is seen.
    uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
    if (ec != std::errc() || end != s.data() + s.size()) return 0;
    constexpr uint64_t kMax = std::numeric_limits<int32_t>::max();
    if (negative) {
        // The negative range reaches one further: 2147483648 is accepted with a minus and refused
        // without. The sign is applied in 64 bits because an int32_t cannot hold that magnitude.
        if (magnitude > kMax + 1) return 0;
        return static_cast<int32_t>(-static_cast<int64_t>(magnitude));
    }
    if (magnitude > kMax) return 0;
    return static_cast<int32_t>(magnitude);
}

std::vector<int32_t> Version::Components(std::string_view v) {
    std::vector<int32_t> out;
    for (;;) {
        size_t dot = v.find('.');
        // With no dot left, substr(0, npos) takes the whole rest. Empty parts count too: "" gives
        // {0} and "1..2" gives {1, 0, 2}.
        out.push_back(ParseComponent(v.substr(0, dot)));
        if (dot == std::string_view::npos) break;
        v.remove_prefix(dot + 1);
    }
    return out;
}

bool Version::IsLower(std::string_view a, std::string_view b) {
    auto ca = Components(a), cb = Components(b);
    // Numbers are compared, not text, so 1.4.2 is lower than 1.4.12. The longer length is used,
    // which makes 1.4 and 1.4.0 equal.
    size_t n = std::max(ca.size(), cb.size());
    for (size_t i = 0; i < n; ++i) {
        int32_t x = i < ca.size() ? ca[i] : 0;
        int32_t y = i < cb.size() ? cb[i] : 0;
        if (x < y) return true;
        if (y < x) return false;
    }
    return false;
}

bool Version::IsPersistentLegacy() const {
    if (!_persistent_ver) return true;
    return IsLower(*_persistent_ver, _streaming_ver.value_or(""));
}

std::string Version::Current() const {
    if (_persistent_ver && !IsPersistentLegacy()) return *_persistent_ver;
    return _streaming_ver.value_or("");
}

bool Version::Compare(const std::string& global_version) {
    _compare_ver = global_version;
    std::string current = Current();
    LogInfo("COMPARE " + current + " " + global_version);
    return IsLower(current, global_version);
}

std::string Version::Compare() const { return _compare_ver.value_or(""); }

std::string Version::URLCompare() const {
    std::string s = Compare();
    std::replace(s.begin(), s.end(), '.', '_');
    return s;
}

// Goes through Compare and so replaces the remembered version with the minimum one. Compare has to
// be called with the target version again before URLCompare or UpdateVersion is used.
bool Version::NeedHardUpdate() { return Compare(_hard_ver.value_or("")); }

bool Version::WritePersistent(const std::string& text) {
    // Written whole through a temporary file: a crash mid-write must not leave a
    // truncated version that would be read as an older one.
    std::string why;
    if (!Files::CreateDirectories(persistentFolder_, &why) || !Files::WriteAtomic(PersistentFilePath(), text, &why)) {
        LogError("Writing " + PersistentFilePath() + " Error " + why);
        return false;
    }
    return true;
}

bool Version::UpdateVersion() {
    // The field changes before the write, so Current() follows it even if writing fails. The text
    // written is Current(): if the built-in version is higher than the compared one, the built-in
    // one goes to disk.
    _persistent_ver = _compare_ver;
    SetConstVersion(_compare_ver.value_or(""));
    return WritePersistent(Current());
}

bool Version::UpdateLocalVersion() {
    std::string current = Current();
    SetConstVersion(current);
    return WritePersistent(current);
}

namespace {

// Reads `url` to its end; the body, or unset with the error logged.
Task Read(std::string url, std::optional<std::string>& out, bool flagHtml) {
    // `url` is taken by value so that it lives in the coroutine across the waits; `out` is a
    // reference and has to outlive the task. On failure `out` keeps the value it had.
    WWWRequest www(url);
    while (!www.IsFinished()) co_await www.Fetch();
    if (www.WWWState == WWWRequest::State::OK) {
        // An error page in place of the file is worth a line, but still taken.
        if (flagHtml && www.Content.find("<html>") != std::string::npos)
            LogInfo("Reading " + url + " Error " + www.Content);
        out = www.Content;
    } else {
        LogInfo("Reading " + url + " Error " + www.Content);
    }
    www.Dispose();
}

}  // namespace

Task Version::Fetch() {
    std::string streaming = streamingFolder_ + VERSION_PATH;
    // Checking for the file first saves WWWRequest's retries when no persistent copy has been
    // written yet.
    if (Files::IsFile(PersistentFilePath())) {
        co_await Read("file:///" + PersistentFilePath(), _persistent_ver, false);
        LogInfo("FINAL PATH " + streaming);
        co_await Read(streaming, _streaming_ver, false);
        LogInfo("GET VERSION " + _streaming_ver.value_or("") + " = " + _persistent_ver.value_or(""));
    } else {
        co_await Read(streaming, _streaming_ver, true);
    }
    co_await NextFrame();
}

int Version::GeneratorVersionCode(const std::string& version) {
    auto c = Components(version);
    // Summed in 64 bits: 1.4.12 becomes 1004012, while 3000.0.0 reaches 3000000000 and is clamped
    // to 2147483647. Codes stay distinct only while minor and patch are below 1000, as 1.1000.0
    // gives the same code as 2.0.0.
    int64_t code = 0;
    const int64_t scale[] = {1000000, 1000, 1};
    for (size_t i = 0; i < c.size() && i < 3; ++i) code += c[i] * scale[i];
    // Large components would wrap a 32-bit code into a meaningless (even negative)
    // number; saturate instead so the order of codes still follows the versions.
    code = std::clamp<int64_t>(code, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    return static_cast<int>(code);
}

}  // namespace mv
