#pragma once
// Helpers shared by the test programs: temporary folders, files, child processes.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace mv::test {

// A fresh folder under the system temp folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

private:
    std::filesystem::path path_;
};

// Writes `content` to `path`, creating its folders.
void WriteFile(const std::filesystem::path& path, const std::string& content);
std::string ReadFile(const std::filesystem::path& path);

struct ProcessResult {
    int exitCode = -1;  // the exit status, or 128 + signal
    std::string out;
    std::string err;
    bool timedOut = false;
};

// Runs argv to its end (killed after `timeout`), capturing stdout and stderr; in
// `cwd` when given.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         std::chrono::milliseconds timeout = std::chrono::seconds(60),
                         const std::filesystem::path& cwd = {});

// A background process (a test server) stopped by its process id at destruction.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // The next line the child writes to stdout (empty on end or time-out).
    std::string ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    int pid() const { return pid_; }
    // Waits for the child to end by itself, reading what it writes meanwhile; gives
    // its exit status (as ProcessResult has it), or -1 when it still runs at `timeout`.
    int Wait(std::chrono::milliseconds timeout);
    void Stop();

private:
    int pid_ = -1;
    int outFd_ = -1;
    std::string buffer_;
};

// The mistvale binary of this build.
std::string MistvaleBinary();
// A folder of this source tree.
std::filesystem::path SourceDir();

}  // namespace mv::test
