/*
 * Parses a local and a remote list of bundles or script files and sorts the differences into add,
 * replace and delete records. Each compare turns both texts into dictionaries, walks the remote
 * one for new and changed entries, then the local one for entries the remote lacks. The records
 * share their entries with the dictionaries through shared_ptr, so a change of state or hash shows
 * in both. A compare replaces the dictionaries but only appends to the records, so ClearRecords
 * has to run between two compares of the same kind, or the earlier differences stay listed.
 */
#include "launcher/UpdateAbstract.h"

#include <charconv>
#include <cmath>

#include "engine/core/Log.h"

namespace mv {

namespace {

// Calls `fn` with every non-empty line; carriage returns are dropped wherever they are.
template <class F>
void ForEachLine(std::string_view raw, F&& fn) {
    // One buffer serves all lines, so `fn` must copy what it wants to keep.
    std::string line;
    // The loop runs one step past the end so that a last line without a newline is delivered too:
    // "a\r\nb" gives "a", then "b" at i == 4.
    for (size_t i = 0; i <= raw.size(); ++i) {
        if (i == raw.size() || raw[i] == '\n') {
            if (!line.empty()) fn(line);
            line.clear();
        } else if (raw[i] != '\r') {
            line.push_back(raw[i]);
        }
    }
}

std::vector<std::string> SplitFields(const std::string& line) {
    // Empty fields are kept, so the count follows the number of bars: "a||c" gives "a", "", "c",
    // and "a|" gives "a" and "".
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t bar = line.find('|', start);
        if (bar == std::string::npos) {
            out.push_back(line.substr(start));
            return out;
        }
        out.push_back(line.substr(start, bar - start));
        start = bar + 1;
    }
}

// A decimal number as an ordinary float parse reads it: blanks around it and a
// leading "+" are fine.
bool ParseSize(std::string_view text, float& out) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    // from_chars accepts no leading "+", so it is dropped here. A blank after the sign, as in "+
    // 5", still makes the parse fail.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const char* end = text.data() + text.size();
    auto res = std::from_chars(text.data(), end, out, std::chars_format::general);
    // The whole text has to be consumed, so "12.5" passes and "12kb" does not. from_chars also
    // reads "inf" and "nan", which isfinite turns away.
    return !text.empty() && res.ec == std::errc() && res.ptr == end && std::isfinite(out) && out >= 0;
}

template <class Entry>
std::vector<std::shared_ptr<Entry>>& RecordList(std::map<FileState, std::vector<std::shared_ptr<Entry>>>& m,
                                                FileState s) {
    return m[s];
}

// FileRecords and BundleRecords return references, so a state without a list needs an empty one
// that outlives the call.
const std::vector<std::shared_ptr<FileMD5>> kNoFiles;
const std::vector<std::shared_ptr<BundleCRC>> kNoBundles;

}  // namespace

UpdateAbstract::UpdateAbstract() {
    // Stay gets no list, as the compares do not record unchanged entries; asking for it yields the
    // shared empty list.
    for (FileState s : {FileState::Add, FileState::Delete, FileState::Replace}) {
        bundle_records[s];
        file_records[s];
    }
}

// Judges the text alone and does not look at the disk. One leading "/" is dropped when `rooted`,
// so "/lua/a.lua" passes then, while "//a" is refused either way.
bool UpdateAbstract::IsSafeKey(std::string_view key, bool rooted) {
    if (key.empty()) return false;
    if (key.find('\0') != std::string_view::npos || key.find('\\') != std::string_view::npos) return false;
    std::string_view rest = key;
    if (rooted && rest.front() == '/') rest.remove_prefix(1);
    if (rest.empty() || rest.front() == '/') return false;
    // "C:..." names a drive root wherever the path is used as given.
    if (rest.size() >= 2 && rest[1] == ':' &&
        ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z')))
        return false;
    size_t start = 0;
    // Whole segments are compared, so "a/../b" is refused and "a..b" passes.
    while (start <= rest.size()) {
        size_t end = rest.find('/', start);
        if (end == std::string_view::npos) end = rest.size();
        if (rest.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

UpdateAbstract::FileDict UpdateAbstract::_OrganizeMD5(std::string_view raw) {
    FileDict out;
    ForEachLine(raw, [&](const std::string& line) {
        auto f = SplitFields(line);
        if (f.size() != 2) return;
        if (!IsSafeKey(f[0], true)) {
            LogError("files.txt: unsafe key skipped: " + line);
            return;
        }
        auto e = std::make_shared<FileMD5>();
        e->key = f[0];
        e->md5 = f[1];
        if (!out.TryAdd(e->key, e)) LogWarning("files.txt: repeated key skipped: " + line);
    });
    return out;
}

UpdateAbstract::BundleDict UpdateAbstract::_OrganizeCRC(std::string_view raw, std::set<std::string>* refusedKeys) {
    BundleDict out;
    ForEachLine(raw, [&](const std::string& line) {
        auto f = SplitFields(line);
        // Refusals below go through here so that the key is noted as well as logged; BundleCompare
        // needs it to tell a refused line from a missing one. SplitFields returns at least one
        // field, so f[0] exists even for a short line.
        auto refuse = [&](LogLevel level, const char* why) {
            Log::Write(level, std::string("BundleCRC.txt: ") + why + " skipped: " + line);
            if (refusedKeys) refusedKeys->insert(f[0]);
        };
        if (f.size() < 4) return refuse(LogLevel::Warning, "line without four fields");
        if (!IsSafeKey(f[0], false)) return refuse(LogLevel::Error, "unsafe key");
        auto e = std::make_shared<BundleCRC>();
        if (!ParseSize(f[2], e->size)) return refuse(LogLevel::Error, "bad size");
        e->key = f[0];
        e->crc = f[1];
        e->fmd5 = f[3];
        if (!out.TryAdd(e->key, e)) LogWarning("BundleCRC.txt: repeated key skipped: " + line);
    });
    return out;
}

void UpdateAbstract::BundleCompare(std::string_view local, std::string_view remote) {
    LogInfo("BundleCompare " + std::to_string(local.size()) + " " + std::to_string(remote.size()));
    // Keys are collected for the remote list only. A refused local line just means the bundle is
    // unknown here, so its remote entry counts as an Add.
    std::set<std::string> refusedRemote;
    local_bundle_abs = _OrganizeCRC(local);
    remote_bundle_abs = _OrganizeCRC(remote, &refusedRemote);
    for (const auto& [key, r] : remote_bundle_abs) {
        if (const auto* l = local_bundle_abs.Find(key)) {
            // Only crc decides whether a bundle changed; a different size or fmd5 beside an equal
            // crc is ignored.
            if ((*l)->crc == r->crc) continue;
            // The local entry keeps its own size: a replaced bundle weighs its old size.
            (*l)->state = FileState::Replace;
            (*l)->fmd5 = r->fmd5;
            RecordList(bundle_records, FileState::Replace).push_back(*l);
            LogInfo("ADD ==> " + (*l)->ToString());
        } else {
            r->state = FileState::Add;
            RecordList(bundle_records, FileState::Add).push_back(r);
            LogInfo("ADD ==> " + r->ToString());
        }
    }
    // The first walk does not meet bundles that exist only locally, so a second one looks for
    // them.
    for (const auto& [key, l] : local_bundle_abs) {
        if (remote_bundle_abs.Contains(key)) continue;
        if (refusedRemote.count(key)) {
            // A line we could not read is no word that the bundle is gone.
            LogError("BundleCRC.txt: the remote line of " + key + " was refused; the local bundle is kept");
            continue;
        }
        l->state = FileState::Delete;
        RecordList(bundle_records, FileState::Delete).push_back(l);
    }
}

// Makes the same two walks as BundleCompare, with md5 as the test. A replaced file is recorded as
// the local entry with the remote md5 written into it.
void UpdateAbstract::LuaFileCompare(std::string_view local, std::string_view remote) {
    LogInfo("LuaCompare " + std::to_string(local.size()) + " " + std::to_string(remote.size()));
    local_file_abs = _OrganizeMD5(local);
    remote_file_abs = _OrganizeMD5(remote);
    for (const auto& [key, r] : remote_file_abs) {
        if (const auto* l = local_file_abs.Find(key)) {
            if ((*l)->md5 == r->md5) continue;
            (*l)->state = FileState::Replace;
            (*l)->md5 = r->md5;
            RecordList(file_records, FileState::Replace).push_back(*l);
            LogInfo("ADD ==> " + (*l)->ToString());
        } else {
            r->state = FileState::Add;
            RecordList(file_records, FileState::Add).push_back(r);
            LogInfo("ADD ==> " + r->ToString());
        }
    }
    for (const auto& [key, l] : local_file_abs) {
        if (remote_file_abs.Contains(key)) continue;
        l->state = FileState::Delete;
        RecordList(file_records, FileState::Delete).push_back(l);
    }
}

void UpdateAbstract::ClearRecords() {
    // The states stay in the map and only the records' references go. Entries still in a
    // dictionary live on with the state the last compare gave them.
    for (auto& [s, list] : bundle_records) list.clear();
    for (auto& [s, list] : file_records) list.clear();
}

const std::vector<std::shared_ptr<FileMD5>>& UpdateAbstract::FileRecords(FileState s) const {
    auto it = file_records.find(s);
    return it == file_records.end() ? kNoFiles : it->second;
}

const std::vector<std::shared_ptr<BundleCRC>>& UpdateAbstract::BundleRecords(FileState s) const {
    auto it = bundle_records.find(s);
    return it == bundle_records.end() ? kNoBundles : it->second;
}

// The two getters return the list by value, unlike the C++ ones, so the copy they hand out is not
// emptied by a later ClearRecords. The entries inside it are still the shared ones.
void UpdateAbstract::Declare(TypeBuilder<UpdateAbstract>& t) {
    t.Module("Mistvale")
        .Enum<FileState>("FileState", {{"Stay", FileState::Stay},
                                       {"Delete", FileState::Delete},
                                       {"Add", FileState::Add},
                                       {"Replace", FileState::Replace}})
        .Method("BundleCompare", [](UpdateAbstract& a, std::string local, std::string remote) {
            a.BundleCompare(local, remote);
        })
        .Method("LuaFileCompare", [](UpdateAbstract& a, std::string local, std::string remote) {
            a.LuaFileCompare(local, remote);
        })
        .Method("ClearRecords", &UpdateAbstract::ClearRecords)
        .Method("GetFileRecords", [](UpdateAbstract& a, FileState s) { return a.FileRecords(s); })
        .Method("GetBundleRecords", [](UpdateAbstract& a, FileState s) { return a.BundleRecords(s); });
}

}  // namespace mv
