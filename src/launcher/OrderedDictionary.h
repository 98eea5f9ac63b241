#pragma once
// A dictionary that enumerates in insertion order (the file lists are compared and
// downloaded in file order).
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mv {

template <class V>
class OrderedDictionary {
public:
    using Item = std::pair<std::string, V>;

    // False (and nothing changed) when the key is already there.
    bool TryAdd(std::string key, V value) {
        auto [it, fresh] = index_.try_emplace(key, items_.size());
        if (!fresh) return false;
        items_.emplace_back(std::move(key), std::move(value));
        return true;
    }

    const V* Find(std::string_view key) const {
        auto it = index_.find(std::string(key));
        return it == index_.end() ? nullptr : &items_[it->second].second;
    }
    bool Contains(std::string_view key) const { return Find(key) != nullptr; }

    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    void clear() {
        items_.clear();
        index_.clear();
    }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<Item> items_;
    std::unordered_map<std::string, size_t> index_;
};

}  // namespace mv
