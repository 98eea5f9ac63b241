// docs/lua-api.md and the registry list the same members: every bound member has
// an entry in its class's section, and every entry names a bound member.
//
// A class's section starts at a heading holding its full name in backticks
// ("## `Mistvale.NetManager`") and runs to the next heading of the same or a
// higher level. Its entries are the table rows and list items whose first cell
// starts with member names in backticks: `net:ConnectSocket(host, port, fn)`,
// `Mistvale.NetManager.PORT`, `net.State`, `co = net:HTTPProgress(fn, ...)`.
// Lines inside fenced code blocks are examples, never entries.
//
// The native libraries are the rows of the table headed "| `require` name |":
// their first cells list the `require` names, in quotes and backticks.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "app/ShellTypes.h"
#include "engine/core/ApiReference.h"
#include "lua/NativeLibs.h"
#include "support/TestSupport.h"

namespace mv::test {
namespace {

// The member a usage names: the identifier after the last '.' or ':' of its
// callee, with any "x = " in front dropped.
std::string MemberOf(std::string usage) {
    if (auto eq = usage.find(" = "); eq != std::string::npos) usage = usage.substr(eq + 3);
    usage = usage.substr(0, usage.find_first_of("( ["));
    auto sep = usage.find_last_of(".:");
    return sep == std::string::npos ? usage : usage.substr(sep + 1);
}

// Member names of one entry line: the backtick spans at the start of its first cell.
std::vector<std::string> EntryNames(const std::string& line) {
    std::string cell;
    if (line.rfind("|", 0) == 0) {
        auto end = line.find('|', 1);
        cell = line.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    } else if (line.rfind("- ", 0) == 0) {
        cell = line.substr(2);
    } else {
        return {};
    }
    std::vector<std::string> names;
    size_t i = cell.find_first_not_of(' ');
    while (i != std::string::npos && i < cell.size() && cell[i] == '`') {
        size_t close = cell.find('`', i + 1);
        if (close == std::string::npos) break;
        names.push_back(MemberOf(cell.substr(i + 1, close - i - 1)));
        i = cell.find_first_not_of(" ,", close + 1);
    }
    return names;
}

// The lines of docs/lua-api.md outside fenced code blocks.
std::vector<std::string> DocLines() {
    std::ifstream in(SourceDir() / "docs/lua-api.md");
    EXPECT_TRUE(in) << "docs/lua-api.md";
    std::vector<std::string> lines;
    bool code = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("```", 0) == 0) {
            code = !code;
            continue;
        }
        if (!code) lines.push_back(line);
    }
    return lines;
}

TEST(ApiDocsTest, EveryBoundMemberIsDocumentedAndNothingElse) {
    RegisterShellTypes();
    std::map<std::string, std::set<std::string>> bound;
    for (const ApiClass& c : ApiReference::Collect())
        for (const ApiMember& m : c.members) bound[c.fullName].insert(m.name);

    std::map<std::string, std::set<std::string>> documented;
    std::string section;
    int sectionLevel = 0;
    const std::regex heading(R"(^(#+) .*`([A-Za-z0-9_.]+)`)");
    for (const std::string& line : DocLines()) {
        if (line.rfind("#", 0) == 0) {
            int level = static_cast<int>(line.find_first_not_of('#'));
            std::smatch m;
            if (std::regex_search(line, m, heading) && bound.count(m[2])) {
                section = m[2];
                sectionLevel = level;
                documented[section];
            } else if (!section.empty() && level <= sectionLevel) {
                section.clear();
            }
            continue;
        }
        if (section.empty()) continue;
        for (const auto& name : EntryNames(line)) documented[section].insert(name);
    }

    for (const auto& [cls, members] : bound)
        for (const auto& m : members)
            EXPECT_TRUE(documented[cls].count(m)) << cls << "." << m << " is bound but has no entry in docs/lua-api.md";
    for (const auto& [cls, names] : documented)
        for (const auto& n : names)
            EXPECT_TRUE(bound[cls].count(n)) << "docs/lua-api.md lists " << cls << "." << n << ", which is not bound";
}

TEST(ApiDocsTest, TheNativeLibraryTableListsWhatTheHostOpens) {
    std::set<std::string> opened, listed;
    for (const auto& lib : NativeLibs::All()) opened.insert(lib.module);
    bool inTable = false;
    const std::regex name("`\"([^\"`]+)\"`");
    for (const std::string& line : DocLines()) {
        if (line.rfind("| `require` name |", 0) == 0) {
            inTable = true;
            continue;
        }
        if (!inTable) continue;
        if (line.rfind("|", 0) != 0) break;
        std::string first = line.substr(1, line.find('|', 1) - 1);
        for (std::sregex_iterator it(first.begin(), first.end(), name), end; it != end; ++it) listed.insert((*it)[1]);
    }
    EXPECT_EQ(listed, opened);
}

TEST(ApiDocsTest, EntryNamesReadTheUsualUsages) {
    struct Case { const char* line; std::vector<std::string> names; };
    for (const Case& c : {
             Case{"| `net:ConnectSocket(host, port, fn)` | connects |", {"ConnectSocket"}},
             Case{"| `Mistvale.NetManager.PORT` | constant |", {"PORT"}},
             Case{"| `co = net:HTTPProgress(fn, ...)` | runs |", {"HTTPProgress"}},
             Case{"| `g:CheckExtractResource()`, `g:Run()` | start |", {"CheckExtractResource", "Run"}},
             Case{"- `go.activeSelf`: whether it is on", {"activeSelf"}},
             Case{"| Member | Kind |", {}},
             Case{"| \"CLIENT_NET_RECEIVED\" | `msg` |", {}},
         })
        EXPECT_EQ(EntryNames(c.line), c.names) << c.line;
}

}  // namespace
}  // namespace mv::test
