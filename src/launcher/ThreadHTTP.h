#pragma once
// One file of the hot update: downloaded in the background straight to
// destination + "/" + tag, optionally checked against an MD5 digest.
//
// The transfer runs on a web request thread of the engine. The head, body and end sinks
// (that thread) write the file and the digest and set `state` and the response flag;
// the main thread only polls them (GetState, HasResponse) and may Stop() at any time.
// The completion, posted to the main thread, only settles transfers that failed on the
// way (no connection, a broken body). Whenever the sinks settle a task as Error they
// also refuse the transfer, so its request reports a failure too (a request group
// keeps a failed transfer's place for the retry).
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/io/Md5.h"
#include "engine/io/WebRequest.h"
#include "engine/io/WebRequestGroup.h"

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

    // Main thread. With a group the transfer waits in the group's line until a place
    // is free (`retry`: at the front of the line).
    void AsyDownLoad();
    void AsyDownLoad(const std::shared_ptr<WebRequestGroup>& group, bool retry);
    // The transfer has begun (out of its group's line), or the task ended without one.
    bool HasBegun() const;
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
    bool OnEnd();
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
