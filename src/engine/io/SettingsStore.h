#pragma once
// The engine's key-value settings store: integers, floats and strings under string
// keys, kept across runs in one SQLite file.
//
// Every Set/Delete is its own durable transaction (WAL, synchronous=FULL): a process
// killed mid-write loses at most the write under way. Values are also kept in memory,
// so reads never touch the disk.
//
// Types are strict, as in the engine this stands in for: a value read with a getter
// of another type reads as the caller's default (GetFloat on an int key returns the
// default, and the reverse); the stored value is untouched and HasKey is still true.
// A Set of another type replaces the value and its type.
//
// A missing folder on the path is created. A store file that cannot be opened or read as a database is logged, renamed to
// "<file>.corrupt-<UTC timestamp>" and replaced by an empty store. If even that
// fails the store keeps working in memory only (IsPersistent() is false). Another
// process holding the file (opening or writing it) is waited for, up to 10 s.
// Main thread only, like the rest of the engine layer.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

struct sqlite3;

namespace mv {

class SettingsStore {
public:
    explicit SettingsStore(std::string path);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    void SetInt(std::string_view key, int value);
    int GetInt(std::string_view key, int defaultValue = 0) const;
    void SetFloat(std::string_view key, float value);
    float GetFloat(std::string_view key, float defaultValue = 0.0f) const;
    void SetString(std::string_view key, std::string_view value);
    std::string GetString(std::string_view key, std::string_view defaultValue = "") const;

    bool HasKey(std::string_view key) const;
    void DeleteKey(std::string_view key);
    void DeleteAll();
    // Writes are already on disk when the setters return; kept as the flush point
    // callers expect.
    void Save();

    const std::string& Path() const { return path_; }
    bool IsPersistent() const { return db_ != nullptr; }

private:
    using Value = std::variant<int, float, std::string>;

    enum class OpenResult { Ok, Unreadable, MemoryOnly };
    OpenResult Open();
    bool Load();
    void Close();
    bool SetAside();
    void Put(std::string_view key, const Value& value);
    bool Exec(const char* sql);

    std::string path_;
    sqlite3* db_ = nullptr;
    std::map<std::string, Value, std::less<>> values_;
};

}  // namespace mv
