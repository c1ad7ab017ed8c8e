// Every settings item the job and the shell read by name is an item of the
// one settings table. The stores find a misspelt name only when that line
// runs, so this reads the sources of job/ and app/ instead: a name handed
// to a settings lookup, to a function that hands its parameter on to one,
// through a named constant or a range-for over a list of names, must be in
// the table, and no word close to an item's name may stand anywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "job/jobsettingstable.h"
#include "job/jobtext.h"

namespace folio::job {
namespace {

namespace fs = std::filesystem;

struct TToken {
    enum TKind : std::uint8_t { Word, Literal, Punct } Kind;
    std::string Text;   // a literal's contents without quotes or escapes resolved
    std::string Where;  // file:line
};

// Comments dropped, string literals kept whole, character literals and
// numbers reduced to punctuation the scan ignores.
std::vector<TToken> Tokens(const std::string& src, const std::string& file) {
    std::vector<TToken> out;
    std::size_t line = 1, i = 0;
    const auto where = [&] { return file + ":" + std::to_string(line); };
    const auto ident = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    while (i < src.size()) {
        const char c = src[i];
        if (c == '\n') {
            ++line, ++i;
        } else if (src.compare(i, 2, "//") == 0) {
            i = src.find('\n', i);
            if (i == std::string::npos) i = src.size();
        } else if (src.compare(i, 2, "/*") == 0) {
            const std::size_t end = std::min(src.find("*/", i + 2), src.size());
            line += static_cast<std::size_t>(std::count(src.begin() + static_cast<std::ptrdiff_t>(i),
                                                        src.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
            i = end + 2;
        } else if (c == '"' || c == '\'') {
            std::string text;
            for (++i; i < src.size() && src[i] != c && src[i] != '\n'; ++i) {
                if (src[i] == '\\' && i + 1 < src.size()) text += src[i++];
                text += src[i];
            }
            ++i;
            out.push_back({c == '"' ? TToken::Literal : TToken::Punct, c == '"' ? text : "'", where()});
        } else if (ident(c)) {
            std::size_t j = i;
            while (j < src.size() && ident(src[j])) ++j;
            const std::string word = src.substr(i, j - i);
            const std::size_t paren = j < src.size() && src[j] == '"' && word.back() == 'R' ? src.find('(', j) : 0;
            if (paren != 0 && paren != std::string::npos) {
                // A raw literal runs to its own delimiter, quotes and lines
                // within it included.
                const std::string close = ")" + src.substr(j + 1, paren - j - 1) + "\"";
                const std::size_t end = std::min(src.find(close, paren), src.size());
                out.push_back({TToken::Literal, src.substr(paren + 1, end - paren - 1), where()});
                line += static_cast<std::size_t>(std::count(src.begin() + static_cast<std::ptrdiff_t>(i),
                                                            src.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
                i = std::min(end + close.size(), src.size());
            } else {
                out.push_back({TToken::Word, word, where()});
                i = j;
            }
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else {
            out.push_back({TToken::Punct, std::string(1, c), where()});
            ++i;
        }
    }
    return out;
}

bool Is(const TToken& t, std::string_view punct) { return t.Kind == TToken::Punct && t.Text == punct; }

// The index one past the bracket that closes the one at open.
std::size_t Closing(const std::vector<TToken>& t, std::size_t open) {
    int depth = 0;
    for (std::size_t i = open; i < t.size(); ++i) {
        if (Is(t[i], "(") || Is(t[i], "{") || Is(t[i], "[")) ++depth;
        if ((Is(t[i], ")") || Is(t[i], "}") || Is(t[i], "]")) && --depth == 0) return i + 1;
    }
    return t.size();
}

// The arguments of the call whose "(" is at open, each a token range.
std::vector<std::pair<std::size_t, std::size_t>> Arguments(const std::vector<TToken>& t, std::size_t open) {
    std::vector<std::pair<std::size_t, std::size_t>> args;
    const std::size_t close = Closing(t, open) - 1;
    std::size_t start = open + 1;
    for (std::size_t i = start; i < close; ++i) {
        if (Is(t[i], "(") || Is(t[i], "{") || Is(t[i], "[")) {
            i = Closing(t, i) - 1;
        } else if (Is(t[i], "<") && t[i - 1].Kind == TToken::Word) {
            // Template arguments, not a comparison, when a ">" closes them
            // before anything only an expression holds.
            int depth = 0;
            for (std::size_t j = i; j < close; ++j) {
                if (Is(t[j], "(") || Is(t[j], ")") || Is(t[j], ";") || Is(t[j], "{") || Is(t[j], "|") ||
                    (Is(t[j], "&") && Is(t[j + 1], "&")))
                    break;
                if (Is(t[j], "<")) ++depth;
                if (Is(t[j], ">") && --depth == 0) {
                    i = j;
                    break;
                }
            }
        } else if (Is(t[i], ",")) {
            args.emplace_back(start, i);
            start = i + 1;
        }
    }
    if (close > open + 1) args.emplace_back(start, close);
    return args;
}

struct TSource {
    std::string File;
    std::vector<TToken> Tokens;
};

class TNameScan {
public:
    explicit TNameScan(std::vector<TSource> sources) : fSources(std::move(sources)) {
        // A function that hands one of its parameters on as an item name
        // takes an item name there itself; its callers may in turn hand
        // theirs on.
        while (CollectForwarders()) {
        }
        for (const TSource& s : fSources) {
            // Constants are looked up in the file that uses them.
            fConstants.clear();
            CollectConstants(s.Tokens);
            CheckCalls(s.Tokens);
        }
    }
    const std::vector<std::string>& Faults() const { return fFaults; }
    std::size_t NamesChecked() const { return fChecked; }
    const std::map<std::string, std::size_t>& Lookups() const { return fLookups; }

private:
    void CheckName(const std::string& name, const std::string& where, const std::string& via) {
        ++fChecked;
        const TSettingsItemDef* d = FindSettingsItem(name);
        if (d == nullptr)
            fFaults.push_back(where + ": \"" + name + "\" (given to " + via + ") is no item of the settings table");
        else if (d->Name != name)
            fFaults.push_back(where + ": \"" + name + "\" (given to " + via + ") is spelt \"" + std::string(d->Name) +
                              "\" in the settings table");
    }

    // Named constants holding one literal or a braced list of literals.
    void CollectConstants(const std::vector<TToken>& t) {
        for (std::size_t i = 1; i + 1 < t.size(); ++i) {
            if (!Is(t[i], "=") || t[i - 1].Kind != TToken::Word || !Declared(t, i)) continue;
            std::vector<std::string> literals;
            if (t[i + 1].Kind == TToken::Literal && i + 2 < t.size() && Is(t[i + 2], ";")) {
                literals.push_back(t[i + 1].Text);
            } else if (Is(t[i + 1], "{")) {
                literals = LiteralList(t, i + 1);
            }
            if (!literals.empty()) fConstants[t[i - 1].Text] = literals;
        }
    }

    // Whether the "=" at eq ends the declaration of a constant.
    static bool Declared(const std::vector<TToken>& t, std::size_t eq) {
        for (std::size_t j = eq; j-- > 0 && !Is(t[j], ";") && !Is(t[j], "{") && !Is(t[j], "}");)
            if (t[j].Kind == TToken::Word && (t[j].Text == "const" || t[j].Text == "constexpr")) return true;
        return false;
    }

    // The literals of the braced list at open, nothing when it holds
    // anything else.
    static std::vector<std::string> LiteralList(const std::vector<TToken>& t, std::size_t open) {
        std::vector<std::string> literals;
        const std::size_t close = Closing(t, open) - 1;
        for (std::size_t j = open + 1; j < close; ++j) {
            if (t[j].Kind == TToken::Literal)
                literals.push_back(t[j].Text);
            else if (!Is(t[j], ","))
                return {};
        }
        return literals;
    }

    // The parameter a call at open hands on as an item name, when the
    // callee takes one and that argument is a plain identifier.
    std::optional<std::string> NamedArgument(const std::vector<TToken>& t, std::size_t open) const {
        auto it = fLookups.find(t[open - 1].Text);
        if (it == fLookups.end()) return std::nullopt;
        const auto args = Arguments(t, open);
        if (it->second >= args.size()) return std::nullopt;
        const auto [a, b] = args[it->second];
        if (b == a + 1 && t[a].Kind == TToken::Word) return t[a].Text;
        return std::nullopt;
    }

    // Words before "(" that open a statement, not a function.
    inline static const std::set<std::string> kStatements = {"if", "for", "while", "switch", "catch"};

    bool CollectForwarders() {
        bool grew = false;
        for (const TSource& s : fSources) {
            const std::vector<TToken>& t = s.Tokens;
            for (std::size_t i = 1; i + 1 < t.size(); ++i) {
                if (!Is(t[i], "(") || t[i - 1].Kind != TToken::Word || fLookups.count(t[i - 1].Text) ||
                    kStatements.count(t[i - 1].Text))
                    continue;
                std::size_t body = Closing(t, i);
                while (body < t.size() && t[body].Kind == TToken::Word &&
                       (t[body].Text == "const" || t[body].Text == "noexcept" || t[body].Text == "override"))
                    ++body;
                if (body >= t.size() || !Is(t[body], "{")) continue;
                std::map<std::string, std::size_t> params;
                const auto args = Arguments(t, i);
                for (std::size_t p = 0; p < args.size(); ++p) {
                    std::size_t last = args[p].second;
                    for (std::size_t j = args[p].first; j < args[p].second; ++j)
                        if (Is(t[j], "=")) last = j;
                    if (last > args[p].first && t[last - 1].Kind == TToken::Word) params[t[last - 1].Text] = p;
                }
                const std::size_t end = Closing(t, body);
                for (std::size_t j = body + 1; j < end && !fLookups.count(t[i - 1].Text); ++j) {
                    if (!Is(t[j], "(") || t[j - 1].Kind != TToken::Word) continue;
                    const auto name = NamedArgument(t, j);
                    if (name && params.count(*name)) {
                        fLookups[t[i - 1].Text] = params[*name];
                        grew = true;
                    }
                }
            }
        }
        return grew;
    }

    void CheckCalls(const std::vector<TToken>& t) {
        for (std::size_t i = 1; i < t.size(); ++i) {
            if (Is(t[i], "(") && t[i - 1].Kind == TToken::Word && t[i - 1].Text == "for") CheckRangeFor(t, i);
            if (!Is(t[i], "(") || t[i - 1].Kind != TToken::Word) continue;
            auto it = fLookups.find(t[i - 1].Text);
            if (it == fLookups.end()) continue;
            const auto args = Arguments(t, i);
            if (it->second >= args.size()) continue;
            const auto [a, b] = args[it->second];
            if (b != a + 1) continue;
            if (t[a].Kind == TToken::Literal) CheckName(t[a].Text, t[a].Where, t[i - 1].Text);
            auto c = t[a].Kind == TToken::Word ? fConstants.find(t[a].Text) : fConstants.end();
            if (c != fConstants.end())
                for (const std::string& name : c->second) CheckName(name, t[a].Where, t[i - 1].Text);
        }
    }

    // for (... name : {"a", "b"}) or over a named list, with name handed
    // to a lookup in the loop's statement.
    void CheckRangeFor(const std::vector<TToken>& t, std::size_t open) {
        const std::size_t close = Closing(t, open) - 1;
        std::size_t colon = open + 1;
        while (colon < close && !(Is(t[colon], ":") && !Is(t[colon - 1], ":") && !Is(t[colon + 1], ":"))) ++colon;
        if (colon >= close || t[colon - 1].Kind != TToken::Word) return;
        const std::string var = t[colon - 1].Text;
        std::vector<std::string> names;
        if (Is(t[colon + 1], "{"))
            names = LiteralList(t, colon + 1);
        else if (colon + 2 == close && fConstants.count(t[colon + 1].Text))
            names = fConstants[t[colon + 1].Text];
        if (names.empty()) return;
        std::size_t end = close + 1;
        if (end < t.size() && Is(t[end], "{"))
            end = Closing(t, end);
        else
            while (end < t.size() && !Is(t[end], ";")) ++end;
        for (std::size_t j = close + 2; j < end; ++j) {
            if (!Is(t[j], "(") || t[j - 1].Kind != TToken::Word) continue;
            if (NamedArgument(t, j) == var) {
                for (const std::string& name : names) CheckName(name, t[colon + 1].Where, t[j - 1].Text);
                return;
            }
        }
    }

    std::vector<TSource> fSources;
    std::map<std::string, std::vector<std::string>> fConstants;
    // The functions that take an item name, with the argument that holds it.
    std::map<std::string, std::size_t> fLookups = {
        {"Text", 0}, {"Index", 0}, {"Checked", 0}, {"SetText", 0}, {"SetChecked", 0}, {"Select", 0},
        {"Type", 0}, {"Check", 0}, {"Def", 0},     {"Has", 0},     {"At", 0},         {"FindSettingsItem", 0},
    };
    std::size_t fChecked = 0;
    std::vector<std::string> fFaults;
};

std::vector<TSource> SourcesOf(const fs::path& root, std::initializer_list<const char*> folders) {
    std::vector<TSource> sources;
    for (const char* folder : folders) {
        for (const auto& e : fs::recursive_directory_iterator(root / folder)) {
            const std::string ext = e.path().extension().string();
            if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
            std::ifstream in(e.path(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            const std::string file = fs::relative(e.path(), root).string();
            sources.push_back({file, Tokens(text.str(), file)});
        }
    }
    std::sort(sources.begin(), sources.end(), [](const TSource& a, const TSource& b) { return a.File < b.File; });
    return sources;
}

fs::path SourceRoot() {
    const char* root = std::getenv("FOLIO_SOURCE_DIR");
    return root ? fs::path(root) : fs::path();
}

TEST(SettingsNames, TableNamesAreUnique) {
    std::set<std::string> seen;
    for (const TSettingsItemDef& d : SettingsItems())
        EXPECT_TRUE(seen.insert(LowerAscii(d.Name)).second) << d.Name << " is in the table twice";
}

TEST(SettingsNames, EveryNameReadInJobAndShellIsInTheTable) {
    const fs::path root = SourceRoot();
    ASSERT_FALSE(root.empty()) << "FOLIO_SOURCE_DIR names no source folder (ctest sets it)";
    const TNameScan scan(SourcesOf(root, {"job", "app"}));
    std::string faults;
    for (const std::string& f : scan.Faults()) faults += f + "\n";
    EXPECT_TRUE(faults.empty()) << faults;
    // The scan found the lookups at all: a lexer fault must not pass as
    // "nothing wrong".
    EXPECT_GT(scan.NamesChecked(), 150u);
    for (const char* forwarder : {"pageselected", "extensionstep", "FirstChoiceWhenNone"})
        EXPECT_TRUE(scan.Lookups().count(forwarder)) << forwarder << " hands an item name on";
}

// A word one or two letters away from an item's name is a misspelling
// wherever it stands, even where the scan above cannot follow the name.
TEST(SettingsNames, NoWordCloseToAnItemName) {
    const fs::path root = SourceRoot();
    ASSERT_FALSE(root.empty()) << "FOLIO_SOURCE_DIR names no source folder (ctest sets it)";
    std::string faults;
    for (const TSource& s : SourcesOf(root, {"job", "app"})) {
        for (const TToken& t : s.Tokens) {
            const bool word = t.Text.size() >= 4 && std::all_of(t.Text.begin(), t.Text.end(), [](char c) {
                                  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
                              });
            if (t.Kind != TToken::Literal || !word || FindSettingsItem(t.Text)) continue;
            const std::string lower = LowerAscii(t.Text);
            for (const TSettingsItemDef& d : SettingsItems()) {
                const std::size_t near = d.Name.size() < 7 ? 1 : 2;
                if (EditDistance(lower, LowerAscii(d.Name)) <= near)
                    faults +=
                        t.Where + ": \"" + t.Text + "\" is no settings item; \"" + std::string(d.Name) + "\" is\n";
            }
        }
    }
    EXPECT_TRUE(faults.empty()) << faults;
}

}  // namespace
}  // namespace folio::job
