#pragma once
// A queue whose every operation takes the queue's own lock; the net threads hand
// items to each other through it.
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace mv {

template <class T>
class SyncQueue {
public:
    void Enqueue(T item) {
        std::lock_guard lock(_mu);
        _items.push_back(std::move(item));
    }
    template <class It>
    void EnqueueRange(It first, It last) {
        std::lock_guard lock(_mu);
        for (; first != last; ++first) _items.push_back(std::move(*first));
    }
    std::optional<T> TryDequeue() {
        std::lock_guard lock(_mu);
        if (_items.empty()) return std::nullopt;
        T item = std::move(_items.front());
        _items.pop_front();
        return item;
    }
    size_t Count() const {
        std::lock_guard lock(_mu);
        return _items.size();
    }
    bool Empty() const { return Count() == 0; }
    void Clear() {
        std::lock_guard lock(_mu);
        _items.clear();
    }
    std::vector<T> Snapshot() const {
        std::lock_guard lock(_mu);
        return {_items.begin(), _items.end()};
    }

private:
    mutable std::mutex _mu;
    std::deque<T> _items;
};

}  // namespace mv
