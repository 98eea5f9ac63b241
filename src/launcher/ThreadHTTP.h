#pragma once
// One file of the hot update: downloaded in the background straight to
// destination + "/" + tag, optionally checked against an MD5 digest.
//
// The transfer runs on the engine's web request thread. The head and body sinks
// (that thread) write the file and the digest and set `state` and the response flag;
// the main thread only polls them (GetState, HasResponse) and may Stop() at any time.
// The completion, posted to the main thread, only settles transfers that ended
// without their announced length (errors, bodies of unknown length).
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/io/Md5.h"
#include "engine/io/WebRequest.h"

namespace mv {

class ThreadHTTP {
public:
    enum class State : int { NotInit = 0, Running = 1, Finished = 2, Error = 3 };
    static constexpr float STOCK_TIME = 10.0f;  // seconds without data before a restart
    static constexpr size_t BufferSize = 1024;  // bytes per write to the file

    // `url` gets "?t=" + the current time stamp, so no cache answers it.
    ThreadHTTP(std::string tag, std::string destination_folder, std::string url, float weight = 0.1f,
               std::string md5 = "", WebRequest::Options options = {});
    ~ThreadHTTP();
    ThreadHTTP(const ThreadHTTP&) = delete;
    ThreadHTTP& operator=(const ThreadHTTP&) = delete;

    // Main thread.
    void AsyDownLoad();
    State GetState() const { return state_.load(); }
    // Data arrived (or the task ended) since the last call; clears the flag.
    bool HasResponse() { return responsed_.exchange(false); }
    // Ends the transfer and closes the file; no sink runs after it returns.
    void Stop();

    std::string FilePath() const { return destination + "/" + tag; }
    // Where the bytes go until the whole file is there and checked.
    std::string PartialPath() const { return FilePath() + ".download"; }
    uint64_t BytesReceived() const { return received_.load(); }
    const WebRequest::Options& Options() const { return options_; }

    std::string destination;
    std::string tag;
    std::string origin_url;
    std::string url;
    std::string md5;
    float Weight = 0.1f;
    int trial_time = 3;
    float StockTime = 0;

private:
    // Transfer thread (or main thread after the sinks are closed).
    bool OnHead(long status, int64_t contentLength);
    bool OnBody(std::string_view chunk);
    void Conclude();                      // the whole body is in the file
    void Fail(const std::string& error);  // closes the file, state Error
    void CloseFile();
    // Main thread.
    void OnComplete(WebRequest& request);

    WebRequest::Options options_;
    std::unique_ptr<WebRequest> request_;
    std::atomic<State> state_{State::NotInit};
    std::atomic<bool> responsed_{false};
    std::atomic<uint64_t> received_{0};
    // Owned by the sinks while the transfer runs.
    int fd_ = -1;
    int64_t expected_ = -1;
    uint64_t written_ = 0;
    Md5 digest_;
};

}  // namespace mv
