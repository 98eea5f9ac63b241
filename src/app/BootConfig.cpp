/*
 * Turns a game folder's boot.json and command-line assignments into a checked BootConfig. Both
 * routes look a name up in one table of settings, convert the value by the setting's kind, test it
 * against the declared field's own rule and then run the setting's apply function, which writes
 * into the config. The table is built from the type registry on first use and kept for the whole
 * process, so the boot component and deployment types have to be registered before that. A refused
 * value raises BootError before its setting is applied.
 */
#include "app/BootConfig.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/GameEntry.h"
#include "engine/core/TypeRegistry.h"
#include "engine/io/Files.h"

namespace mv {

namespace {

using json = nlohmann::json;

enum class Kind { Bool, Int, String, IntArray, StringArray };

const char* KindText(Kind k) {
    switch (k) {
        case Kind::Bool: return "a boolean";
        case Kind::Int: return "an integer";
        case Kind::String: return "a string";
        case Kind::IntArray: return "a list of integers";
        case Kind::StringArray: return "a list of names";
    }
    return "a value";
}

// The field pointer is borrowed from the type registry and has to stay valid as long as the table.
// It is null for the scene list, whose expected form is then worded from the kind alone.
struct Setting {
    std::string name;
    Kind kind;
    std::function<void(BootConfig&, const Variant&)> apply;
    const FieldInfo* field = nullptr;  // the declared field behind it, with its rule
    std::string Expects() const { return field && !field->expects.empty() ? field->expects : KindText(kind); }
};

// Returns false and leaves k untouched for a type with no setting form, which keeps that field out
// of the table. An array whose elements are not strings counts as a list of integers.
bool KindOf(const FieldInfo& f, Kind& k) {
    switch (f.kind.type) {
        case VType::Bool: k = Kind::Bool; return true;
        case VType::Int: k = Kind::Int; return true;
        case VType::String: k = Kind::String; return true;
        case VType::Array: k = f.kind.elem == VType::String ? Kind::StringArray : Kind::IntArray; return true;
        default: return false;
    }
}

// Every setting is a declared field: the boot component's (kept for it to apply as
// it wakes) and the deployment settings' (set straight away); then the scene list.
const std::vector<Setting>& Settings() {
    // Order matters: FindSetting takes the first match, so a boot component field would win over a
    // deployment field of the same name, and either over Scenes.
    static const std::vector<Setting> settings = [] {
        std::vector<Setting> s;
        if (const TypeInfo* entry = TypeRegistry::Of<GameEntry>()) {
            for (const FieldInfo* f : entry->AllFields()) {
                Kind k;
                if (f->isStatic || !f->set || !KindOf(*f, k)) continue;
                // The value is only stored under the field's name, so a later override of the same
                // field replaces it.
                s.push_back({f->name, k, [n = f->name](BootConfig& c, const Variant& v) { c.entryFields[n] = v; }, f});
            }
        }
        if (const TypeInfo* deploy = TypeRegistry::Of<Deployment>()) {
            for (const FieldInfo* f : deploy->AllFields()) {
                Kind k;
                if (f->isStatic || !f->set || !KindOf(*f, k)) continue;
                s.push_back({f->name, k,
                             [f](BootConfig& c, const Variant& v) { f->set(static_cast<void*>(&c.deployment), v); }, f});
            }
        }
        s.push_back({"Scenes", Kind::StringArray, [](BootConfig& c, const Variant& v) {
                         // Cleared first, so an override replaces the list instead of adding to
                         // it: A and B from boot.json followed by --set Scenes=C leave only C.
                         c.scenes.clear();
                         if (auto* a = v.AsArray())
                             for (auto& x : *a) c.scenes.push_back(x.AsString());
                     }});
        return s;
    }();
    return settings;
}

const Setting& FindSetting(const std::string& name, const std::string& where) {
    for (const auto& s : Settings())
        if (s.name == name) return s;
    throw BootError(where + ": unknown setting \"" + name + "\" (see mistvale run --help for the list)");
}

[[noreturn]] void WrongType(const std::string& where, const Setting& s, const std::string& got) {
    throw BootError(where + ": \"" + s.name + "\" must be " + s.Expects() + ", got " + got);
}

// The declared field's own rule, once the value has the right kind.
Variant Checked(Variant v, const Setting& s, const std::string& where, const std::string& got) {
    // Scenes has no field and a field may have no rule; both pass. The rule sees the converted
    // value, so JSON true and the text "1" are judged alike.
    if (s.field && s.field->accepts && !s.field->accepts(v)) WrongType(where, s, got);
    return v;
}

Variant FromJson(const json& j, const Setting& s, const std::string& where) {
    switch (s.kind) {
        case Kind::Bool:
            if (!j.is_boolean()) WrongType(where, s, j.dump());
            return Checked(j.get<bool>(), s, where, j.dump());
        case Kind::Int:
            // A number written with a fraction or exponent is floating point to the parser, so 1.0
            // is refused although its value is whole.
            if (!j.is_number_integer()) WrongType(where, s, j.dump());
            return Checked(j.get<int64_t>(), s, where, j.dump());
        case Kind::String:
            if (!j.is_string()) WrongType(where, s, j.dump());
            return Checked(j.get<std::string>(), s, where, j.dump());
        case Kind::IntArray:
        case Kind::StringArray: {
            if (!j.is_array()) WrongType(where, s, j.dump());
            Variant::Array a;
            for (const auto& x : j) {
                // One element of the wrong type rejects the whole list, and the message shows the
                // full list rather than that element. An empty list passes.
                if (s.kind == Kind::IntArray ? !x.is_number_integer() : !x.is_string()) WrongType(where, s, j.dump());
                a.push_back(s.kind == Kind::IntArray ? Variant(x.get<int64_t>()) : Variant(x.get<std::string>()));
            }
            return Checked(std::move(a), s, where, j.dump());
        }
    }
    return {};
}

// A command-line value: plain text, parsed by the setting's kind.
Variant FromText(const std::string& text, const Setting& s, const std::string& where) {
    auto quoted = "'" + text + "'";
    switch (s.kind) {
        case Kind::Bool:
            if (text == "true" || text == "1") return Checked(true, s, where, quoted);
            if (text == "false" || text == "0") return Checked(false, s, where, quoted);
            // Never returns, so control cannot run on into the integer case.
            WrongType(where, s, quoted);
        case Kind::Int: {
            size_t used = 0;
            int64_t v = 0;
            try {
                v = std::stoll(text, &used);
            } catch (...) {
                WrongType(where, s, quoted);
            }
            // stoll stops quietly at the first character it cannot use: "12ab" gives 12 with used
            // at 2 against a length of 4, and is refused here. An empty or out-of-range number has
            // already thrown above.
            if (used != text.size()) WrongType(where, s, quoted);
            return Checked(v, s, where, quoted);
        }
        case Kind::String:
            return Checked(text, s, where, "\"" + text + "\"");
        case Kind::IntArray:
        case Kind::StringArray: {
            // "1,2,3" or a JSON list.
            json j = json::parse(text, nullptr, false);
            // Text that is not JSON parses to a discarded value, which is no array, so it is split
            // at commas. A bare 5 is valid JSON but no array either: Scenes=5 becomes the single
            // name "5", while Scenes=[5] stays an array and is refused for holding a number.
            if (!j.is_array()) {
                j = json::array();
                std::stringstream ss(text);
                std::string item;
                // Items are not trimmed, and a trailing comma adds none: "1,2," gives two. The
                // empty middle item of "1,,2" is refused in a list of integers but kept as a name
                // in a list of names.
                while (std::getline(ss, item, ',')) {
                    if (s.kind == Kind::StringArray) {
                        j.push_back(item);
                        continue;
                    }
                    size_t used = 0;
                    try {
                        j.push_back(std::stoll(item, &used));
                    } catch (...) {
                        WrongType(where, s, quoted);
                    }
                    if (used != item.size()) WrongType(where, s, quoted);
                }
            }
            return FromJson(j, s, where);
        }
    }
    return {};
}

}  // namespace

BootConfig BootConfig::Load(const std::string& gameDir) {
    namespace fs = std::filesystem;
    BootConfig c;
    fs::path file = fs::path(gameDir) / "boot.json";
    std::string where = file.string();
    if (fs::exists(file)) {
        std::optional<std::string> text = Files::ReadAll(where);
        if (!text) throw BootError(where + ": cannot be read");
        json j;
        try {
            j = json::parse(*text);
        } catch (const json::parse_error& e) {
            throw BootError(where + ": invalid JSON: " + e.what());
        }
        if (!j.is_object()) throw BootError(where + ": must hold a JSON object");
        for (const auto& [key, value] : j.items()) {
            const Setting& s = FindSetting(key, where);
            s.apply(c, FromJson(value, s, where));
        }
    }
    // An empty list in boot.json counts as no list. Overrides come after loading, so an empty
    // --set Scenes= is not refilled from the folder.
    if (c.scenes.empty()) {
        // Without a list, the scene files in name order.
        fs::path dir = fs::path(gameDir) / "Scenes";
        std::error_code ec;
        if (fs::is_directory(dir, ec)) {
            for (const auto& e : fs::directory_iterator(dir, ec))
                if (e.path().extension() == ".json") c.scenes.push_back(e.path().stem().string());
            // Directory iteration has no fixed order, and the first entry becomes the boot scene.
            // The comparison goes character by character, so Level10 comes before Level2.
            std::sort(c.scenes.begin(), c.scenes.end());
        }
    }
    return c;
}

void BootConfig::Override(const std::string& assignment) {
    // Only the first equals sign splits, so A=b=c gives A the text "b=c".
    auto eq = assignment.find('=');
    if (eq == std::string::npos || eq == 0)
        throw BootError("--set " + assignment + ": expected NAME=VALUE");
    std::string name = assignment.substr(0, eq);
    const Setting& s = FindSetting(name, "--set");
    s.apply(*this, FromText(assignment.substr(eq + 1), s, "--set"));
}

std::vector<std::string> BootConfig::KnownKeys() {
    std::vector<std::string> out;
    for (const auto& s : Settings()) out.push_back(s.name + " (" + s.Expects() + ")");
    return out;
}

}  // namespace mv
