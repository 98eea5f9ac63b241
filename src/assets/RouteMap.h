#pragma once
// The asset manager's tables by route. A request joining a load in flight is a
// route lookup and a push, so the lookup is kept to what it must do. A route of
// up to 32 bytes ("Formak/Prefabs/Card7") is, with its length, exactly four
// words: its first sixteen bytes and its last sixteen, overlapping when it is
// shorter. Those words are loaded once; they give the hash (one multiply) and
// are compared with the words each slot keeps of its own route, in the slot's
// cache line, with no loop and no call. Longer routes compare their bytes too.
// std::unordered_map spends several times that on its byte hash, a division
// and a call to memcmp.
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace mv {

namespace route_key {

inline uint64_t Load8(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

inline uint64_t Load4(const char* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// A route's words: equal for two routes of the same length up to 32 bytes
// exactly when the routes are equal (for longer ones, a first check).
struct Words {
    uint64_t w[4];
    size_t n;
};

[[gnu::always_inline]] inline Words Split(std::string_view s) {
    const char* p = s.data();
    const size_t n = s.size();
    if (n > 16) [[likely]]
        return {{Load8(p), Load8(p + 8), Load8(p + n - 16), Load8(p + n - 8)}, n};
    if (n >= 8) return {{Load8(p), Load8(p + n - 8), 0, 0}, n};
    if (n >= 4) return {{Load4(p) | Load4(p + n - 4) << 32, 0, 0, 0}, n};
    uint64_t x = 0;
    for (size_t i = 0; i < n; ++i) x = x << 8 | static_cast<unsigned char>(p[i]);
    return {{x, 0, 0, 0}, n};
}

// Each has bytes of 0x80 and above where no xor of ASCII words has one, so
// neither factor of the product below is ever 0 for an ASCII route.
constexpr uint64_t kMixA = 0xe3779b97f4a7c159ull;
constexpr uint64_t kMixB = 0xbb67ae8584caa73bull;

// The 128-bit product of the folded words, its halves folded together and the
// high half of that into the low bits, which choose the slot. The top bit is
// always set: 0 marks an empty slot.
[[gnu::always_inline]] inline uint64_t Hash(const Words& k) {
    __extension__ using U128 = unsigned __int128;
    const U128 r = U128{k.w[0] ^ k.w[3] ^ kMixA} * (k.w[1] ^ k.w[2] ^ k.n ^ kMixB);
    const uint64_t h = static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
    return (h ^ h >> 29) | uint64_t{1} << 63;
}

}  // namespace route_key

inline uint64_t RouteHash(std::string_view s) { return route_key::Hash(route_key::Split(s)); }

// A map from route to V with the part of std::unordered_map's interface the
// shell uses. Linear probing, at most half full; erasing shifts the entries
// after it back, so there are no tombstones. Inserting or erasing invalidates
// iterators; the order of iteration is unspecified.
template <class V>
class RouteMap {
public:
    struct value_type {
        std::string first;
        V second;
    };

private:
    struct Slot {
        uint64_t hash = 0;  // 0: empty
        route_key::Words key{};
        value_type kv;
    };

    template <bool Const>
    class Iter {
        using SlotPtr = std::conditional_t<Const, const Slot*, Slot*>;

    public:
        using reference = std::conditional_t<Const, const value_type&, value_type&>;
        Iter() = default;
        Iter(SlotPtr at, SlotPtr end) : at_(at), end_(end) {}
        operator Iter<true>() const
            requires(!Const)
        {
            return {at_, end_};
        }
        reference operator*() const { return at_->kv; }
        auto* operator->() const { return &at_->kv; }
        Iter& operator++() {
            for (++at_; at_ != end_ && at_->hash == 0;) ++at_;
            return *this;
        }
        friend bool operator==(const Iter& a, const Iter& b) { return a.at_ == b.at_; }

    private:
        friend class RouteMap;
        SlotPtr at_ = nullptr;
        SlotPtr end_ = nullptr;
    };

public:
    using iterator = Iter<false>;
    using const_iterator = Iter<true>;

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    iterator begin() { return Skip(iterator(slots_.data(), End())); }
    iterator end() { return {End(), End()}; }
    const_iterator begin() const { return Skip(const_iterator(slots_.data(), End())); }
    const_iterator end() const { return {End(), End()}; }

    iterator find(std::string_view key) {
        Slot* s = Probe(key);
        return s ? iterator(s, End()) : end();
    }
    const_iterator find(std::string_view key) const {
        const Slot* s = Probe(key);
        return s ? const_iterator(s, End()) : end();
    }
    // The route's value, or null: a find without the iterator.
    [[gnu::always_inline]] V* lookup(std::string_view key) {
        Slot* s = Probe(key);
        return s ? &s->kv.second : nullptr;
    }
    size_t count(std::string_view key) const { return find(key) == end() ? 0 : 1; }
    V& at(std::string_view key) {
        auto it = find(key);
        if (it == end()) throw std::out_of_range("RouteMap::at: no route " + std::string(key));
        return it->second;
    }

    // Inserts unless the route is there already, like std::unordered_map::emplace.
    std::pair<iterator, bool> emplace(std::string_view key, V value) {
        if (Slot* s = Probe(key)) return {iterator(s, End()), false};
        if ((size_ + 1) * 2 > slots_.size()) Grow();
        const route_key::Words k = route_key::Split(key);
        const uint64_t h = route_key::Hash(k);
        Slot& s = slots_[Place(h)];
        s.hash = h;
        s.key = k;
        s.kv.first.assign(key);
        s.kv.second = std::move(value);
        ++size_;
        return {iterator(&s, End()), true};
    }

    void erase(const_iterator it) {
        size_t hole = static_cast<size_t>(it.at_ - slots_.data());
        const size_t mask = mask_;
        // Each entry of the cluster after the hole moves into it unless its home
        // slot lies cyclically after the hole (then it is where a probe finds it).
        for (size_t j = (hole + 1) & mask; slots_[j].hash != 0; j = (j + 1) & mask) {
            const size_t home = slots_[j].hash & mask;
            if (((j - home) & mask) >= ((j - hole) & mask)) {
                slots_[hole] = std::move(slots_[j]);
                hole = j;
            }
        }
        slots_[hole] = Slot{};  // frees the key and lets go of the value now
        --size_;
    }
    size_t erase(std::string_view key) {
        auto it = find(key);
        if (it == end()) return 0;
        erase(it);
        return 1;
    }

    void clear() {
        slots_.clear();
        size_ = 0;
        mask_ = 0;
    }

private:
    Slot* End() { return slots_.data() + slots_.size(); }
    const Slot* End() const { return slots_.data() + slots_.size(); }
    template <class It>
    static It Skip(It it) {
        while (it.at_ != it.end_ && it.at_->hash == 0) ++it.at_;
        return it;
    }

    [[gnu::always_inline]] static bool Same(const Slot& s, const route_key::Words& k, std::string_view key) {
        const uint64_t d = (s.key.w[0] ^ k.w[0]) | (s.key.w[1] ^ k.w[1]) | (s.key.w[2] ^ k.w[2]) |
                           (s.key.w[3] ^ k.w[3]) | (s.key.n ^ k.n);
        return d == 0 && (k.n <= 32 || s.kv.first == key);
    }
    [[gnu::always_inline]] const Slot* Probe(std::string_view key) const {
        if (size_ == 0) return nullptr;
        const route_key::Words k = route_key::Split(key);
        const uint64_t h = route_key::Hash(k);
        for (size_t i = h & mask_;; i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (s.hash == h && Same(s, k, key)) [[likely]]
                return &s;
            if (s.hash == 0) return nullptr;
        }
    }
    [[gnu::always_inline]] Slot* Probe(std::string_view key) {
        return const_cast<Slot*>(std::as_const(*this).Probe(key));
    }
    size_t Place(uint64_t h) const {
        size_t i = h & mask_;
        while (slots_[i].hash != 0) i = (i + 1) & mask_;
        return i;
    }
    void Grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_ = std::vector<Slot>(old.empty() ? 16 : old.size() * 2);
        mask_ = slots_.size() - 1;
        for (Slot& s : old)
            if (s.hash != 0) slots_[Place(s.hash)] = std::move(s);
    }

    std::vector<Slot> slots_;
    size_t size_ = 0;
    size_t mask_ = 0;  // slots_.size() - 1 once there are slots
};

}  // namespace mv
