#pragma once
// The crash reporter. Once capture is on, a fatal signal or an uncaught exception
// writes a report into the persistent data folder ("crash/" + UTC time stamp +
// ".txt": the signal or exception, the stack symbolized with libdw, channel,
// version, user, application id, and the last 200 log lines), then the process
// dies as it would have. Nothing is uploaded: reports stay on disk, and each
// launch logs the ones waiting.
//
// The signal handler does only what is safe there (it writes prepared text and
// raw frame addresses); the symbols are looked up by a forked child.
#include <string>
#include <vector>

namespace mv {

class CrashReporter {
public:
    // The launcher's InitCrashlog: application id, channel, version, user, report
    // delay (seconds; reports are written at once here) and debug mode.
    static void Init(const std::string& appId, const std::string& channel, const std::string& version,
                     const std::string& user, int delay, bool debug);
    // Changes what later reports carry.
    static void Configure(const std::string& channel, const std::string& version, const std::string& user, int delay);
    static void SetUser(const std::string& user);
    // Installs the handlers; reports go to `persistentFolder` + "/crash/".
    static void EnableCapture(const std::string& persistentFolder);
    static bool CaptureEnabled();

    // The reports waiting in `persistentFolder` + "/crash/", oldest first.
    static std::vector<std::string> PendingReports(const std::string& persistentFolder);
    // Logs the waiting reports (the launch does this once).
    static void LogPending(const std::string& persistentFolder);
};

}  // namespace mv
