/*
 * Shares a limited number of transfer places among the requests of one group. Join puts a transfer
 * in line, TakeStartable moves it to Running and counts it in busy_, and Ended or Leave gives the
 * place back. A failed transfer keeps its place until its request is disposed, so a retry can
 * follow it. The state is guarded by mu_, which Startable's callers already hold.
 */
#include "engine/io/WebRequestGroup.h"

#include <algorithm>

#include "engine/io/WebRequestWorker.h"
#include "engine/io/WebTransfer.h"

namespace mv {

using Place = WebTransfer::Place;

void WebRequestGroup::Hold() {
    std::lock_guard lock(mu_);
    held_ = true;
}

void WebRequestGroup::Release() {
    bool wake;
    {
        std::lock_guard lock(mu_);
        held_ = false;
        wake = Startable();
    }
    // Woken after mu_ is released, so a thread going on to TakeStartable does not block on it.
    if (wake) WebRequestWorker::WakeGroupThreads();
}

size_t WebRequestGroup::Busy() const {
    std::lock_guard lock(mu_);
    return busy_;
}

size_t WebRequestGroup::Waiting() const {
    std::lock_guard lock(mu_);
    return line_.size();
}

bool WebRequestGroup::Join(const std::shared_ptr<WebTransfer>& t) {
    std::lock_guard lock(mu_);
    t->place = Place::Waiting;
    if (t->options.groupFirst)
        line_.push_front(t);
    else
        line_.push_back(t);
    return Startable();
}

bool WebRequestGroup::Leave(WebTransfer& t) {
    std::lock_guard lock(mu_);
    switch (t.place) {
        case Place::Waiting:
            // A waiting transfer was never counted in busy_, so removing it from the line frees no
            // place.
            std::erase_if(line_, [&](const auto& p) { return p.get() == &t; });
            t.place = Place::Done;
            return false;
        case Place::Failed:
            --busy_;
            t.place = Place::Done;
            return Startable();
        case Place::Running:  // the transfer thread drops it and gives its place back
            return true;
        default:
            return false;
    }
}

void WebRequestGroup::TakeStartable(std::vector<std::shared_ptr<WebTransfer>>& out, size_t most) {
    std::lock_guard lock(mu_);
    // Relies on Startable being false for an empty line, since front() is taken unchecked.
    for (; most > 0 && Startable(); --most) {
        auto t = std::move(line_.front());
        line_.pop_front();
        ++busy_;
        t->place = Place::Running;
        t->begun.store(true);
        out.push_back(std::move(t));
    }
}

void WebRequestGroup::Ended(WebTransfer& t, bool whole) {
    std::lock_guard lock(mu_);
    // Keeps a repeated call from lowering busy_ twice for one transfer.
    if (t.place != Place::Running) return;
    // A cancelled transfer's request is gone: nobody will retry it in this place.
    if (whole || t.cancelled.load()) {
        --busy_;
        t.place = Place::Done;
    } else {
        // busy_ stays as it is: two running and one failed still count as three until Leave.
        t.place = Place::Failed;
    }
}

}  // namespace mv
