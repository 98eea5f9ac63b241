/*
 * Turns field values into protobuf wire bytes and back. A Writer appends plain values to one
 * buffer, packed values to a buffer per field and sub-messages to child writers; Finish joins the
 * three, finishing the children recursively. A Reader walks its bytes once, files each Raw under
 * its field, then parses message fields with child readers over the same bytes. AsInteger and
 * AsReal interpret a stored Raw when it is read, so Parse itself converts no numbers.
 */
#include "lua/libs/protobuf/PbcMessage.h"

#include <cstring>

#include "lua/libs/pbwire/DescriptorSet.h"

namespace mv::pbc {

using namespace pbwire;

namespace {


bool IsReal(int32_t type) { return type == kTypeFloat || type == kTypeDouble; }
bool IsBytesKind(int32_t type) {
    return type == kTypeString || type == kTypeBytes || type == kTypeMessage || type == kTypeGroup;
}


}  // namespace

// AsInteger and AsReal call each other, but each passes on just the types the other handles
// itself, so the pair ends after one hop. A zigzag u of 3 gives -2, widened to 64 bits.
uint64_t AsInteger(const Field& f, const Raw& r) {
    switch (f.type) {
        case kTypeSInt32: return static_cast<uint64_t>(static_cast<int64_t>(UnZigZag32(static_cast<uint32_t>(r.u))));
        case kTypeSInt64: return static_cast<uint64_t>(UnZigZag64(r.u));
        case kTypeFloat:
        case kTypeDouble: return DoubleToInteger(AsReal(f, r));
        default: return NarrowToType(f.type, r.u);
    }
}

double AsReal(const Field& f, const Raw& r) {
    if (f.type == kTypeFloat) {
        auto bits = static_cast<uint32_t>(r.u);
        float x;
        std::memcpy(&x, &bits, 4);
        return x;
    }
    if (f.type == kTypeDouble) {
        double x;
        std::memcpy(&x, &r.u, 8);
        return x;
    }
    // Signedness matters once the value becomes a double: 64 one bits are about 1.8e19 for uint64
    // but -1 for int64.
    uint64_t v = AsInteger(f, r);
    bool isUnsigned = f.type == kTypeUInt64 || f.type == kTypeFixed64 || f.type == kTypeUInt32 || f.type == kTypeFixed32;
    return isUnsigned ? static_cast<double>(v) : static_cast<double>(static_cast<int64_t>(v));
}

// For an unpacked field the tag is written here, so the caller must append exactly one value. The
// reference into packed_ holds until another packed field grows the vector.
pbwire::Writer& Writer::Target(const Field& f) {
    if (!f.packed) {
        buf_.Tag(static_cast<uint32_t>(f.number), f.WireType());
        return buf_;
    }
    for (auto& [pf, w] : packed_)
        if (pf == &f) return w;
    packed_.emplace_back(&f, pbwire::Writer());
    return packed_.back().second;
}

void Writer::Emit(const Field& f, pbwire::Writer& into, uint64_t v) {
    switch (f.type) {
        case kTypeSInt32: into.Varint(ZigZag32(static_cast<int32_t>(v))); break;
        case kTypeSInt64: into.Varint(ZigZag64(static_cast<int64_t>(v))); break;
        case kTypeFixed32:
        case kTypeSFixed32: into.Fixed32(static_cast<uint32_t>(v)); break;
        case kTypeFixed64:
        case kTypeSFixed64: into.Fixed64(v); break;
        default: into.Varint(v);
    }
}

bool Writer::WriteInteger(const Field& f, uint64_t v) {
    if (IsBytesKind(f.type)) return false;
    if (IsReal(f.type)) return WriteReal(f, static_cast<double>(static_cast<int64_t>(v)));
    v = NarrowToType(f.type, v);
    // Repeated values are written even when they equal the default, as dropping one would shift
    // the others.
    if (!f.repeated && !f.required && v == f.defInt) return true;
    Emit(f, Target(f), v);
    return true;
}

bool Writer::WriteReal(const Field& f, double d) {
    if (IsBytesKind(f.type)) return false;
    if (!IsReal(f.type)) return WriteInteger(f, DoubleToInteger(d));
    if (!f.repeated && !f.required && d == f.defReal) return true;
    pbwire::Writer& into = Target(f);
    if (f.type == kTypeFloat) {
        auto x = static_cast<float>(d);
        uint32_t bits;
        std::memcpy(&bits, &x, 4);
        into.Fixed32(bits);
    } else {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        into.Fixed64(bits);
    }
    return true;
}

bool Writer::WriteBytes(const Field& f, std::string_view s) {
    if (f.type != kTypeString && f.type != kTypeBytes && f.type != kTypeMessage) return false;
    if (f.type != kTypeMessage && !f.repeated && !f.required && s == f.defString) return true;
    buf_.Tag(static_cast<uint32_t>(f.number), kBytes);
    buf_.Bytes(s);
    return true;
}

Writer* Writer::NewChild(const Field& f) {
    if (f.type != kTypeMessage || !f.message || depth_ >= kMaxDepth) return nullptr;
    // The child sits behind a unique_ptr so that its address, which callers keep, holds while
    // children_ grows.
    children_.emplace_back(&f, std::make_unique<Writer>(*f.message));
    children_.back().second->depth_ = depth_ + 1;
    return children_.back().second.get();
}

std::string_view Writer::Finish() {
    if (finished_) return out_.View();
    finished_ = true;
    out_.Raw(buf_.View());
    for (const auto& [f, w] : packed_) {
        out_.Tag(static_cast<uint32_t>(f->number), kBytes);
        out_.Bytes(w.View());
    }
    for (const auto& [f, child] : children_) {
        out_.Tag(static_cast<uint32_t>(f->number), kBytes);
        out_.Bytes(child->Finish());
    }
    // out_ has the bytes now. children_ stays, because callers may still hold pointers to the
    // child writers.
    buf_.Release();
    packed_.clear();
    return out_.View();
}

bool Reader::Parse(std::string_view data, bool copy, int depth) {
    if (depth > kMaxDepth) return false;
    if (copy) {
        // The stored Raws view into data, so it must point at the kept copy before the walk
        // starts.
        data_.assign(data);
        data = data_;
    }
    values_.clear();
    children_.clear();
    if (!Walk(msg_, data, [&](const Field& f, const Raw& r) { values_[&f].push_back(r); })) return false;
    for (const auto& [f, list] : values_) {
        if (f->type != kTypeMessage) continue;
        auto& kids = children_[f];
        for (const Raw& r : list) {
            auto child = std::make_unique<Reader>(*f->message);
            if (!child->Parse(r.s, false, depth + 1)) return false;
            kids.push_back(std::move(child));
        }
    }
    return true;
}

size_t Reader::Count(const Field& f) const {
    auto it = values_.find(&f);
    return it == values_.end() ? 0 : it->second.size();
}

const Raw* Reader::At(const Field& f, size_t i) const {
    auto it = values_.find(&f);
    return it == values_.end() || i >= it->second.size() ? nullptr : &it->second[i];
}

// All indexes past the end share one empty reader per field. It is made on demand, so a message
// type that contains itself does not recurse without end.
Reader* Reader::Child(const Field& f, size_t i) {
    if (f.type != kTypeMessage || !f.message) return nullptr;
    auto it = children_.find(&f);
    if (it != children_.end() && i < it->second.size()) return it->second[i].get();
    auto& empty = empty_[&f];
    if (!empty) empty = std::make_unique<Reader>(*f.message);
    return empty.get();
}

}  // namespace mv::pbc
