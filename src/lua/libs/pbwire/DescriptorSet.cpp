/*
 * Decodes a serialized descriptor set into plain structs, and holds two helpers for default
 * values: integer narrowing and unescaping. ParseDescriptorSet starts a DescReader, whose Fields
 * loop walks the keys of one message and passes each to a lambda for that message kind. Nested
 * hands embedded messages to the matching reader, so the recursion follows the nesting of the
 * data. The first failure unwinds through all levels, leaving its offset and text in the caller's
 * DescriptorError.
 */
#include "lua/libs/pbwire/DescriptorSet.h"

#include <cctype>

#include "lua/libs/pbwire/Wire.h"

namespace mv::pbwire {

namespace {

// One reader per descriptor message; each returns false with the error filled in.
class DescReader {
public:
    explicit DescReader(DescriptorError& e) : err_(e) {}

    bool Set(Reader r, DescriptorSet& out) {
        return Fields(r, 0, [&](uint32_t f, uint32_t wt, Reader& in) -> int {
            if (f == 1 && wt == kBytes) {
                out.files.emplace_back();
                return Nested(in, 0, [&](Reader sub) { return File(sub, out.files.back()); });
            }
            return kSkip;
        });
    }

private:
    // Means the handler left the value unread, so Fields must step over it. A handler that returns
    // 1 must have consumed the value, or the next key would be read from the middle of it.
    static constexpr int kSkip = 2;

    // Loops over the keys of one message; `on` returns 1 (read), 0 (failed) or kSkip.
    template <class F>
    bool Fields(Reader& r, int depth, F&& on) {
        // Bounds the recursion, since message types can nest inside each other as deep as the
        // input says.
        if (depth > kMaxDepth) return Fail(r.Offset(), "descriptor nesting too deep");
        for (;;) {
            uint32_t field, wt;
            size_t at = r.Offset();
            TagResult t = r.Tag(field, wt);
            if (t == TagResult::End) return true;
            if (t != TagResult::Ok) return Fail(at, "invalid field key");
            int res = on(field, wt, r);
            if (res == 0) return false;
            // Unknown field numbers and known ones with an unexpected wire type both end up here
            // and are passed over, not rejected.
            if (res == kSkip && !r.Skip(wt, field)) return Fail(r.Offset(), "invalid value");
        }
    }

    // Reads a length-delimited value and hands a reader over it to `fn`.
    template <class F>
    int Nested(Reader& r, int, F&& fn) {
        size_t at = r.Offset();
        std::string_view v;
        if (!r.Bytes(v)) return Fail(at, "truncated length-delimited value");
        // The result is never kSkip, because the payload has already been taken from `r`.
        return fn(r.Sub(v)) ? 1 : 0;
    }

    int Str(Reader& r, std::string& out) {
        size_t at = r.Offset();
        std::string_view v;
        if (!r.Bytes(v)) return Fail(at, "truncated string");
        out.assign(v);
        return 1;
    }
    int Int(Reader& r, int32_t& out) {
        size_t at = r.Offset();
        uint64_t v;
        if (!r.Varint(v)) return Fail(at, "invalid varint");
        // Keeps the low 32 bits. A negative enum number arrives sign-extended to 64 bits, so a
        // varint of 64 one bits comes out as -1.
        out = static_cast<int32_t>(v);
        return 1;
    }
    int Bool(Reader& r, bool& out) {
        size_t at = r.Offset();
        uint64_t v;
        if (!r.Varint(v)) return Fail(at, "invalid varint");
        out = v != 0;
        return 1;
    }

    bool File(Reader r, FileDesc& f) {
        return Fields(r, 1, [&](uint32_t n, uint32_t wt, Reader& in) -> int {
            // The fields kept from a file are all length-delimited, so one wire type test covers
            // the whole switch.
            if (wt != kBytes) return kSkip;
            switch (n) {
                case 1: return Str(in, f.name);
                case 2: return Str(in, f.package);
                // The element is appended first so that Str can write straight into it; a failed
                // read leaves it in place.
                case 3: f.dependencies.emplace_back(); return Str(in, f.dependencies.back());
                case 4:
                    f.messages.emplace_back();
                    return Nested(in, 0, [&](Reader sub) { return Message(sub, f.messages.back(), 2); });
                case 5:
                    f.enums.emplace_back();
                    return Nested(in, 0, [&](Reader sub) { return Enum(sub, f.enums.back(), 2); });
                case 7:
                    f.extensions.emplace_back();
                    return Nested(in, 0, [&](Reader sub) { return Field(sub, f.extensions.back(), 2); });
                case 12: return Str(in, f.syntax);
                default: return kSkip;
            }
        });
    }

    // `m` refers to an element of its parent's vector. That stays valid throughout, because the
    // calls made from here append only to the vectors inside `m`, not to the one that holds it.
    bool Message(Reader r, MessageDesc& m, int depth) {
        size_t start = r.Offset();
        bool named = false;
        bool ok = Fields(r, depth, [&](uint32_t n, uint32_t wt, Reader& in) -> int {
            if (wt != kBytes) return kSkip;
            switch (n) {
                case 1: named = true; return Str(in, m.name);
                case 2:
                    m.fields.emplace_back();
                    return Nested(in, 0, [&](Reader sub) { return Field(sub, m.fields.back(), depth + 1); });
                case 3:
                    m.nested.emplace_back();
                    return Nested(in, 0, [&](Reader sub) { return Message(sub, m.nested.back(), depth + 1); });
                case 4:
                    m.enums.emplace_back();
                    return Nested(in, 0, [&](Reader sub) { return Enum(sub, m.enums.back(), depth + 1); });
                case 6:
                    m.extensions.emplace_back();
                    return Nested(in, 0, [&](Reader sub) { return Field(sub, m.extensions.back(), depth + 1); });
                case 7:
                    return Nested(in, 0, [&](Reader sub) {
                        return Fields(sub, depth + 1, [&](uint32_t on, uint32_t owt, Reader& oin) -> int {
                            return on == 7 && owt == kVarint ? Bool(oin, m.mapEntry) : kSkip;
                        });
                    });
                case 8:
                    // Appended even if no name follows, so that positions in this list keep
                    // matching the fields' oneofIndex.
                    m.oneofs.emplace_back();
                    return Nested(in, 0, [&](Reader sub) {
                        return Fields(sub, depth + 1, [&](uint32_t on, uint32_t owt, Reader& oin) -> int {
                            return on == 1 && owt == kBytes ? Str(oin, m.oneofs.back()) : kSkip;
                        });
                    });
                default: return kSkip;
            }
        });
        // Checked after the loop because fields may come in any order. Testing `ok` first keeps
        // the error of a deeper failure from being overwritten.
        if (ok && (!named || m.name.empty())) return Fail(start, "message without a name");
        return ok;
    }

    bool Enum(Reader r, EnumDesc& e, int depth) {
        size_t start = r.Offset();
        bool ok = Fields(r, depth, [&](uint32_t n, uint32_t wt, Reader& in) -> int {
            if (n == 1 && wt == kBytes) return Str(in, e.name);
            if (n == 2 && wt == kBytes) {
                e.values.emplace_back();
                EnumValueDesc& v = e.values.back();
                return Nested(in, 0, [&](Reader sub) {
                    size_t vstart = sub.Offset();
                    bool vok = Fields(sub, depth + 1, [&](uint32_t vn, uint32_t vwt, Reader& vin) -> int {
                        if (vn == 1 && vwt == kBytes) return Str(vin, v.name);
                        if (vn == 2 && vwt == kVarint) return Int(vin, v.number);
                        return kSkip;
                    });
                    // Reports the start of this value, which is closer to the fault than the start
                    // of the enum.
                    if (vok && v.name.empty()) return Fail(vstart, "enum value without a name");
                    return vok;
                });
            }
            return kSkip;
        });
        if (ok && e.name.empty()) return Fail(start, "enum without a name");
        return ok;
    }

    bool Field(Reader r, FieldDesc& f, int depth) {
        size_t start = r.Offset();
        bool ok = Fields(r, depth, [&](uint32_t n, uint32_t wt, Reader& in) -> int {
            if (wt == kBytes) {
                switch (n) {
                    case 1: f.hasName = true; return Str(in, f.name);
                    case 2: return Str(in, f.extendee);
                    case 6: return Str(in, f.typeName);
                    case 7: f.hasDefault = true; return Str(in, f.defaultValue);
                    case 8:
                        return Nested(in, 0, [&](Reader sub) {
                            return Fields(sub, depth + 1, [&](uint32_t on, uint32_t owt, Reader& oin) -> int {
                                if (on != 2 || owt != kVarint) return kSkip;
                                bool p = false;
                                int res = Bool(oin, p);
                                // An explicit false is stored as 0, which keeps it apart from an
                                // absent option, where this line doesn't run and the field keeps
                                // its initial value.
                                f.packed = p ? 1 : 0;
                                return res;
                            });
                        });
                    default: return kSkip;
                }
            }
            if (wt == kVarint) {
                switch (n) {
                    case 3: return Int(in, f.number);
                    case 4: return Int(in, f.label);
                    case 5: return Int(in, f.type);
                    case 9: return Int(in, f.oneofIndex);
                    case 17: return Bool(in, f.proto3Optional);
                    default: return kSkip;
                }
            }
            return kSkip;
        });
        if (!ok) return false;
        if (!f.hasName || f.name.empty()) return Fail(start, "field without a name");
        // Zero and negative numbers stop at the first test, so the cast only sees positive ones.
        if (f.number < 1 || static_cast<uint32_t>(f.number) > kMaxFieldNumber)
            return Fail(start, "field '" + f.name + "' has an invalid number");
        return true;
    }

    // The false it returns turns into 0 in the int handlers, the code for failure there, so
    // `return Fail(...)` works in both kinds of method.
    bool Fail(size_t offset, std::string msg) {
        err_.offset = offset;
        err_.message = std::move(msg);
        return false;
    }

    // Owned by the caller and written only in Fail, so a successful parse leaves it as it was.
    DescriptorError& err_;
};

}  // namespace

uint64_t NarrowToType(int32_t type, uint64_t v) {
    switch (type) {
        case kTypeInt32:
        case kTypeSInt32:
        case kTypeSFixed32:
        // Sign-extends from bit 31: 0xFFFFFFFF becomes 0xFFFFFFFFFFFFFFFF, which reads as -1 when
        // taken as int64_t.
        case kTypeEnum: return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v)));
        case kTypeUInt32:
        // Drops the upper half without sign extension, so 0x1FFFFFFFF becomes 0xFFFFFFFF.
        case kTypeFixed32: return static_cast<uint32_t>(v);
        case kTypeBool: return v != 0;
        default: return v;
    }
}

std::string UnescapeDefault(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (c != '\\' || i + 1 >= s.size()) {
            out.push_back(c);
            continue;
        }
        c = s[++i];
        switch (c) {
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'a': out.push_back('\a'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'v': out.push_back('\v'); break;
            case 'x': {
                int v = 0, n = 0;
                // Takes at most two digits, so \x41B is the letter A followed by a plain B. With
                // no digit at all the result is a zero byte.
                while (n < 2 && i + 1 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1]))) {
                    char h = s[++i];
                    // Setting bit 0x20 lowercases a letter, so F and f both give 15.
                    v = v * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                    ++n;
                }
                out.push_back(static_cast<char>(v));
                break;
            }
            default:
                if (c >= '0' && c <= '7') {
                    int v = c - '0', n = 1;
                    // The first digit is already in v, so up to two more follow: \101 runs 1, 8,
                    // 65 and gives the letter A.
                    while (n < 3 && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7') {
                        v = v * 8 + (s[++i] - '0');
                        ++n;
                    }
                    out.push_back(static_cast<char>(v));
                } else {
                    // Quotes, a second backslash and unknown escapes stand for the character
                    // itself.
                    out.push_back(c);
                }
        }
    }
    return out;
}

bool ParseDescriptorSet(std::string_view data, DescriptorSet& out, DescriptorError& error) {
    // Drops the results of an earlier parse. After a failure `out` holds whatever was read up to
    // that point, so it is only meaningful when the call returns true. Strings are copied out of
    // `data`, which need not outlive the call.
    out.files.clear();
    DescReader r(error);
    return r.Set(Reader(data), out);
}

}  // namespace mv::pbwire
