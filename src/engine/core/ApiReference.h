#pragma once
// The script API as the registry declares it: every class bound for scripts with
// its members, their kinds and signatures. `mistvale api` prints it; the docs
// test holds docs/lua-api.md against it.
#include <string>
#include <vector>

namespace mv {

struct TypeInfo;

struct ApiMember {
    std::string name;
    std::string kind;       // "field", "read-only field", "property", "method", "static method", ...
    std::string signature;  // "(string, int) -> bool", ": float", "{ Desktop = 0, ... }"
};

struct ApiClass {
    std::string fullName;  // "Engine.GameObject", "Mistvale.NetManager", "RingPiece"
    std::string base;      // full name of the base, or empty
    std::string what;      // "component", "object", "class", "abstract component", ...
    std::vector<ApiMember> members;  // own members, in declared order
};

class ApiReference {
public:
    // Every scripted registered class: the "Engine" module first, then the rest,
    // each in registration order.
    static std::vector<ApiClass> Collect();
    static std::string Format(const std::vector<ApiClass>& classes);
    // A value kind as a reader sees it ("int", "GameObject", "int[]", "function").
    static std::string KindName(const struct ValueKind& kind);
};

}  // namespace mv
