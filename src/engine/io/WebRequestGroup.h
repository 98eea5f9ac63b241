#pragma once
// A set of web requests of which at most `limit` transfer at once. A request sent into
// the group (WebRequestOptions::group) waits in the group's line; a transfer thread
// starts the next one itself as soon as a place frees, so the places stay busy between
// frames without the main thread polling.
//
// A place is taken when a transfer begins and given back when it ends whole, or when
// its request is disposed. A transfer that failed keeps its place until its request is
// disposed: the owner decides whether to try it again, and a retry sent with
// WebRequestOptions::groupFirst joins the line at its front, before everything waiting.
//
// Threads: the owner (main thread) sends, disposes, holds and releases; the transfer
// threads (WebRequestWorker's group pool) begin and end transfers. Both change the line
// and the places only under the group's lock, so what the owner does between Hold()
// and Release() reaches the transfer threads as one step.
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace mv {

struct WebTransfer;
class WebRequestWorker;
class WebRequest;

class WebRequestGroup {
public:
    explicit WebRequestGroup(size_t limit) : limit_(limit > 0 ? limit : 1) {}
    WebRequestGroup(const WebRequestGroup&) = delete;
    WebRequestGroup& operator=(const WebRequestGroup&) = delete;

    size_t limit() const { return limit_; }
    // While held no waiting request begins; places that free up stay free until Release().
    void Hold();
    void Release();
    // Places taken (running or failed and not yet disposed), and requests waiting.
    size_t Busy() const;
    size_t Waiting() const;

    // Holds the group for a scope.
    class HoldScope {
    public:
        explicit HoldScope(WebRequestGroup& g) : g_(g) { g_.Hold(); }
        ~HoldScope() { g_.Release(); }
        HoldScope(const HoldScope&) = delete;
        HoldScope& operator=(const HoldScope&) = delete;

    private:
        WebRequestGroup& g_;
    };

private:
    friend class WebRequestWorker;
    friend class WebRequest;

    // Main thread: a sent request joins the line; a disposed one leaves the group
    // (after its transfer was marked cancelled). Both tell whether the transfer threads
    // have something to do now (wake them only then: each wake-up costs a round).
    bool Join(const std::shared_ptr<WebTransfer>& t);
    bool Leave(WebTransfer& t);
    // Transfer thread: up to `most` waiting transfers that may begin now, taken out of the line.
    void TakeStartable(std::vector<std::shared_ptr<WebTransfer>>& out, size_t most);
    // Transfer thread: the transfer ended, whole or not (a cancelled one always gives
    // its place back).
    void Ended(WebTransfer& t, bool whole);
    bool Startable() const { return !held_ && busy_ < limit_ && !line_.empty(); }  // under mu_

    const size_t limit_;
    mutable std::mutex mu_;
    std::deque<std::shared_ptr<WebTransfer>> line_;
    size_t busy_ = 0;
    bool held_ = false;
};

}  // namespace mv
