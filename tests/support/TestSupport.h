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
    int exitCode = -1;  // the exit status, or 128 + signal; 127 when argv[0] cannot be run
    std::string out;
    std::string err;
    bool timedOut = false;
};

// The one process launcher of the tests and benchmarks. A program named without
// a '/' is looked up on PATH; standard input is /dev/null.

// Runs argv to its end (killed after `timeout`), capturing stdout and stderr; in
// `cwd` when given.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         std::chrono::milliseconds timeout = std::chrono::seconds(60),
                         const std::filesystem::path& cwd = {});

// A background process (a test server) stopped by its process id at destruction.
// Its stdout is read through ReadLine; its stderr is this process's.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // The next line the child writes to stdout (empty on end or time-out).
    std::string ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    int pid() const { return pid_; }  // -1 when argv[0] could not be started
    // Waits for the child to end by itself, reading what it writes meanwhile; gives
    // its exit status (as ProcessResult has it), or -1 when it still runs at `timeout`.
    int Wait(std::chrono::milliseconds timeout);
    // SIGTERM, then SIGKILL when it has not ended within two seconds.
    void Stop();
    // Ends the child at once (SIGKILL), as a crash or a force-quit would.
    void Kill();
    // What the child wrote to stdout so far (read by Wait).
    const std::string& Output() const { return buffer_; }

private:
    int pid_ = -1;
    int outFd_ = -1;
    std::string buffer_;
};

// A server child that prints its port on its first line ("listening 127.0.0.1:PORT",
// "PORT 8123"): the port is the number after the last ':' or ' ' of that line, 0 when
// the line never came.
class ServerProcess {
public:
    explicit ServerProcess(const std::vector<std::string>& argv);
    bool ok() const { return port_ > 0; }
    int port() const { return port_; }
    const std::string& firstLine() const { return firstLine_; }
    int pid() const { return child_.pid(); }
    void Stop() { child_.Stop(); }

private:
    ChildProcess child_;
    std::string firstLine_;
    int port_ = 0;
};

// A port on 127.0.0.1 that refuses connections: bound but never listening, so no
// other test can take it over while it is held.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// The mistvale binary of this build, and a tool of it ("mv-publish").
std::string MistvaleBinary();
std::string ToolBinary(const std::string& name);
// Copies a folder with everything in it (over what is there).
void CopyTree(const std::filesystem::path& from, const std::filesystem::path& to);
// A folder of this source tree.
std::filesystem::path SourceDir();

}  // namespace mv::test
