#include "engine/io/SettingsStore.h"

#include <sqlite3.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <limits>
#include <system_error>
#include <thread>

#include "engine/core/Clock.h"
#include "engine/core/Log.h"

namespace mv {
namespace fs = std::filesystem;

namespace {

enum Kind : int { kInt = 0, kFloat = 1, kString = 2 };

// How long a write or the opening waits for another process that holds the store.
constexpr int kBusyWaitMs = 10000;

std::string UtcStamp() {
    auto now = static_cast<std::time_t>(Clock::Get()->UnixMillis() / 1000);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

// RAII for one prepared statement.
class Stmt {
public:
    Stmt(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &s_, nullptr); }
    ~Stmt() { sqlite3_finalize(s_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    bool ok() const { return rc_ == SQLITE_OK && s_; }
    sqlite3_stmt* get() const { return s_; }
    void BindText(int i, std::string_view v) {
        sqlite3_bind_text64(s_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
private:
    sqlite3_stmt* s_ = nullptr;
    int rc_ = SQLITE_ERROR;
};

// A column's bytes as written (keys and strings may hold any bytes, even NUL).
std::string Bytes(sqlite3_stmt* s, int col) {
    auto p = static_cast<const char*>(sqlite3_column_blob(s, col));
    int n = sqlite3_column_bytes(s, col);
    return p && n > 0 ? std::string(p, static_cast<size_t>(n)) : std::string();
}

}  // namespace

SettingsStore::SettingsStore(std::string path) : path_(std::move(path)) {
    if (Open() != OpenResult::Unreadable) return;
    values_.clear();
    if (!SetAside() || Open() != OpenResult::Ok) {
        LogError("SettingsStore: cannot create a fresh store at " + path_ + "; settings are kept in memory only");
        Close();
    }
}

SettingsStore::~SettingsStore() { Close(); }

void SettingsStore::Close() {
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

bool SettingsStore::Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Unreadable means the file itself is to blame and is to be set aside. A missing or
// unwritable folder, or a store locked by another process, is not the file's fault:
// its data is left alone and this run keeps settings in memory.
SettingsStore::OpenResult SettingsStore::Open() {
    std::error_code ec;
    bool existed = fs::exists(path_, ec);
    // First run: the data folder may not be there yet.
    if (!existed && fs::path(path_).has_parent_path()) fs::create_directories(fs::path(path_).parent_path(), ec);
    int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        Close();
        LogError("SettingsStore: cannot open " + path_ + ": " + why +
                 (existed ? "" : "; settings are kept in memory only"));
        return existed ? OpenResult::Unreadable : OpenResult::MemoryOnly;
    }
    sqlite3_busy_timeout(db_, kBusyWaitMs);
    // SQLite does not run the busy handler for every lock it takes while a store is
    // opened (switching a fresh file to WAL is one), so runs that open one store at
    // once would get "database is locked" at once; wait for the other side instead
    // (in real time: the other side is another process, not our clock).
    int code = SQLITE_OK;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyWaitMs);;) {
        if (Load()) return OpenResult::Ok;
        code = sqlite3_errcode(db_) & 0xff;
        if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) || std::chrono::steady_clock::now() >= until) break;
        values_.clear();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Close();
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED) {
        LogError("SettingsStore: " + path_ + " is locked by another process; settings are kept in memory only");
        return OpenResult::MemoryOnly;
    }
    return OpenResult::Unreadable;
}

bool SettingsStore::Load() {
    auto fail = [&](const std::string& step) {
        int code = sqlite3_errcode(db_) & 0xff;
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED) return false;  // Open waits and says so
        LogError("SettingsStore: cannot read " + path_ + " (" + step + "): " + sqlite3_errmsg(db_));
        return false;
    };
    // WAL with FULL sync: each commit is on disk before the setter returns, and a torn
    // write at the end of the log is discarded on the next open.
    if (!Exec("PRAGMA journal_mode=WAL")) return fail("journal mode");
    if (!Exec("PRAGMA synchronous=FULL")) return fail("synchronous");
    {
        Stmt check(db_, "PRAGMA quick_check");
        if (!check.ok()) return fail("integrity check");
        int rc = sqlite3_step(check.get());
        if (rc != SQLITE_ROW) return fail("integrity check");
        auto text = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
        if (!text || std::string_view(text) != "ok") {
            LogError("SettingsStore: " + path_ + " is damaged: " + (text ? text : "?"));
            return false;
        }
    }
    if (!Exec("CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, value)"))
        return fail("schema");
    Stmt all(db_, "SELECT key, kind, value FROM settings");
    if (!all.ok()) return fail("schema");
    int rc;
    while ((rc = sqlite3_step(all.get())) == SQLITE_ROW) {
        sqlite3_stmt* s = all.get();
        std::string key = Bytes(s, 0);
        switch (sqlite3_column_int(s, 1)) {
            case kInt: {
                sqlite3_int64 v = sqlite3_column_int64(s, 2);
                if (sqlite3_column_type(s, 2) == SQLITE_INTEGER && v >= std::numeric_limits<int>::min() &&
                    v <= std::numeric_limits<int>::max())
                    values_[key] = static_cast<int>(v);
                break;
            }
            case kFloat:
                // SQLite stores NaN as NULL; a float row can only be NULL that way.
                values_[key] = sqlite3_column_type(s, 2) == SQLITE_NULL
                                   ? std::numeric_limits<float>::quiet_NaN()
                                   : static_cast<float>(sqlite3_column_double(s, 2));
                break;
            case kString:
                values_[key] = Bytes(s, 2);
                break;
            default:
                break;  // a kind this build does not know: leave the row alone
        }
    }
    if (rc != SQLITE_DONE) return fail("rows");
    return true;
}

bool SettingsStore::SetAside() {
    std::string base = path_ + ".corrupt-" + UtcStamp();
    std::string aside = base;
    std::error_code ec;
    for (int i = 1; fs::exists(aside, ec) && i < 1000; ++i) aside = base + "-" + std::to_string(i);
    fs::rename(path_, aside, ec);
    if (ec) {
        LogError("SettingsStore: cannot set aside " + path_ + ": " + ec.message());
        return false;
    }
    // The log belongs to the damaged file; left in place it would be replayed into the new one.
    std::error_code ignore;
    if (fs::exists(path_ + "-wal", ignore)) fs::rename(path_ + "-wal", aside + "-wal", ignore);
    fs::remove(path_ + "-shm", ignore);
    LogError("SettingsStore: set aside unreadable store " + path_ + " as " + aside + "; starting with an empty store");
    return true;
}

void SettingsStore::Put(std::string_view key, const Value& value) {
    values_.insert_or_assign(std::string(key), value);
    if (!db_) return;
    Stmt st(db_, "INSERT OR REPLACE INTO settings(key, kind, value) VALUES(?1, ?2, ?3)");
    if (st.ok()) {
        st.BindText(1, key);
        if (auto i = std::get_if<int>(&value)) {
            sqlite3_bind_int(st.get(), 2, kInt);
            sqlite3_bind_int64(st.get(), 3, *i);
        } else if (auto f = std::get_if<float>(&value)) {
            sqlite3_bind_int(st.get(), 2, kFloat);
            sqlite3_bind_double(st.get(), 3, static_cast<double>(*f));
        } else {
            sqlite3_bind_int(st.get(), 2, kString);
            st.BindText(3, std::get<std::string>(value));
        }
        if (sqlite3_step(st.get()) == SQLITE_DONE) return;
    }
    LogError("SettingsStore: cannot write " + std::string(key) + " to " + path_ + ": " + sqlite3_errmsg(db_));
}

void SettingsStore::SetInt(std::string_view key, int value) { Put(key, value); }
void SettingsStore::SetFloat(std::string_view key, float value) { Put(key, value); }
void SettingsStore::SetString(std::string_view key, std::string_view value) { Put(key, std::string(value)); }

int SettingsStore::GetInt(std::string_view key, int defaultValue) const {
    auto it = values_.find(key);
    if (it == values_.end()) return defaultValue;
    auto v = std::get_if<int>(&it->second);
    return v ? *v : defaultValue;
}

float SettingsStore::GetFloat(std::string_view key, float defaultValue) const {
    auto it = values_.find(key);
    if (it == values_.end()) return defaultValue;
    auto v = std::get_if<float>(&it->second);
    return v ? *v : defaultValue;
}

std::string SettingsStore::GetString(std::string_view key, std::string_view defaultValue) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::string(defaultValue);
    auto v = std::get_if<std::string>(&it->second);
    return v ? *v : std::string(defaultValue);
}

bool SettingsStore::HasKey(std::string_view key) const { return values_.find(key) != values_.end(); }

void SettingsStore::DeleteKey(std::string_view key) {
    auto it = values_.find(key);
    if (it != values_.end()) values_.erase(it);
    if (!db_) return;
    Stmt st(db_, "DELETE FROM settings WHERE key = ?1");
    if (st.ok()) {
        st.BindText(1, key);
        if (sqlite3_step(st.get()) == SQLITE_DONE) return;
    }
    LogError("SettingsStore: cannot delete " + std::string(key) + " from " + path_ + ": " + sqlite3_errmsg(db_));
}

void SettingsStore::DeleteAll() {
    values_.clear();
    if (db_ && !Exec("DELETE FROM settings"))
        LogError("SettingsStore: cannot clear " + path_ + ": " + sqlite3_errmsg(db_));
}

void SettingsStore::Save() {
    // Nothing to do: every setter has already committed to disk.
}

}  // namespace mv
