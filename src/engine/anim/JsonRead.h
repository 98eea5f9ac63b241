#pragma once
// Small checked readers for the motion assets' JSON formats: every mistake
// becomes one FormatError naming where it is ("animations.attack.bones.arm:
// expected a number for \"angle\""), so a corrupt file is one clear error.
#include <cmath>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mv::json {

using Json = nlohmann::json;

class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The largest magnitude a number may have (ints and floats take it safely).
inline constexpr double kMaxNumber = 1e9;

[[noreturn]] inline void Fail(const std::string& where, const std::string& what) {
    throw FormatError(where.empty() ? what : where + ": " + what);
}

// Parses a whole document; a syntax error names its byte offset.
inline Json Parse(std::string_view text) {
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        // Syntax errors, and numbers no double holds.
        throw FormatError(std::string("not valid JSON (") + e.what() + ")");
    }
}

inline const Json& Object(const Json& j, const std::string& where) {
    if (!j.is_object()) Fail(where, "expected an object");
    return j;
}

inline const Json& Array(const Json& j, const std::string& where) {
    if (!j.is_array()) Fail(where, "expected an array");
    return j;
}

// A member that may be missing (returns null then) but must be of its kind when present.
inline const Json* Opt(const Json& j, const char* key) {
    auto it = j.find(key);
    return it == j.end() || it->is_null() ? nullptr : &*it;
}

inline double Number(const Json& j, const char* key, double fallback, const std::string& where) {
    const Json* v = Opt(j, key);
    if (!v) return fallback;
    if (!v->is_number()) Fail(where, std::string("expected a number for \"") + key + "\"");
    double d = v->get<double>();
    // Every number read becomes a float (or an int) somewhere: keep it in range.
    if (!std::isfinite(d) || std::fabs(d) > kMaxNumber) Fail(where, std::string("\"") + key + "\" is out of range");
    return d;
}

inline double NumberAt(const Json& arr, size_t i, const std::string& where) {
    if (i >= arr.size() || !arr[i].is_number()) Fail(where, "expected a number at index " + std::to_string(i));
    double d = arr[i].get<double>();
    if (!std::isfinite(d) || std::fabs(d) > kMaxNumber) Fail(where, "a number out of range at index " + std::to_string(i));
    return d;
}

inline bool Bool(const Json& j, const char* key, bool fallback, const std::string& where) {
    const Json* v = Opt(j, key);
    if (!v) return fallback;
    if (!v->is_boolean()) Fail(where, std::string("expected true or false for \"") + key + "\"");
    return v->get<bool>();
}

inline std::string String(const Json& j, const char* key, const std::string& fallback, const std::string& where) {
    const Json* v = Opt(j, key);
    if (!v) return fallback;
    if (!v->is_string()) Fail(where, std::string("expected a string for \"") + key + "\"");
    return v->get<std::string>();
}

inline std::string Required(const Json& j, const char* key, const std::string& where) {
    const Json* v = Opt(j, key);
    if (!v || !v->is_string() || v->get_ref<const std::string&>().empty())
        Fail(where, std::string("needs a non-empty string \"") + key + "\"");
    return v->get<std::string>();
}

}  // namespace mv::json
