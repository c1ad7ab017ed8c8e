#include "app/core/profiles.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "app/core/folderscan.h"
#include "app/core/shelltext.h"
#include "image/buffer/ietext.h"
#include "job/jobtext.h"

namespace folio::app {
namespace {

std::string Escape(std::string_view value) {
    std::string out;
    for (char c : value) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

// Whether XML takes cp as a character of a document: no NUL or other
// control character than tab and the line ends, no surrogate, nothing past
// the last code point and neither of the two non-characters U+FFFE, U+FFFF.
bool IsXMLChar(char32_t cp) {
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
           (cp >= 0x10000 && cp <= 0x10FFFF);
}

// The character a reference at the start of text ("&#233;", "&#xE9;")
// stands for, and its length; nothing when text starts with no numeric
// reference, or with one XML refuses.
std::optional<char32_t> CharacterReference(std::string_view text, std::size_t& length) {
    if (text.substr(0, 2) != "&#") return std::nullopt;
    const bool hex = text.size() > 2 && text[2] == 'x';
    std::size_t i = hex ? 3 : 2;
    const std::size_t first = i;
    std::uint32_t cp = 0;
    for (; i < text.size() && text[i] != ';'; ++i) {
        const char c = text[i];
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0) return std::nullopt;
        // Past the last code point it stays past it, however long it goes on.
        cp = std::min<std::uint32_t>(cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit), 0x110000);
    }
    if (i == first || i == text.size() || !IsXMLChar(cp)) return std::nullopt;
    length = i + 1;
    return cp;
}

// The value as XML reads it: the five predefined entities and numeric
// character references decoded. A bare "&" of a hand-written profile stays
// as written.
std::string Unescape(std::string_view value) {
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const std::string_view rest = value.substr(i);
        const auto* entity = std::find_if(std::begin(kEntities), std::end(kEntities),
                                          [&](const auto& e) { return rest.starts_with(e.first); });
        std::size_t length = 0;
        if (entity != std::end(kEntities)) {
            out += entity->second;
            i += entity->first.size() - 1;
        } else if (const std::optional<char32_t> cp = CharacterReference(rest, length)) {
            ie::IEAppendUtf8(out, *cp);
            i += length - 1;
        } else {
            out += value[i];
        }
    }
    return out;
}

// The first character reference of value that XML refuses ("&#0;", a
// surrogate, a number past U+10FFFF, "&#;", one without its ";"), as
// written; empty when there is none.
std::string BadCharacterReference(std::string_view value) {
    for (std::size_t at = value.find("&#"); at != std::string_view::npos; at = value.find("&#", at + 2)) {
        std::size_t length = 0;
        if (CharacterReference(value.substr(at), length)) continue;
        const std::size_t end = value.find_first_of(";<&", at + 2);
        return std::string(value.substr(at, end != std::string_view::npos && value[end] == ';'
                                                ? end - at + 1
                                                : std::min<std::size_t>(value.size() - at, 12)));
    }
    return {};
}

bool HoldsPassword(const TShellSettings& settings) {
    for (std::string_view entry : SettingsEntries())
        if (TShellSettings::IsSecretEntry(entry) && !settings.EntryValue(entry).value_or("").empty()) return true;
    return false;
}

// The element a mistyped one most likely meant: the element of the setting
// it names, where it names one with the wrong part after the dot
// ("textsize.Value" for "textsize.ItemIndex"); else the nearest by spelling.
std::string_view NearestEntry(std::string_view name) {
    const std::string lower = LowerAscii(name);
    const std::string setting = lower.substr(0, lower.rfind('.'));
    std::string_view nearest;
    std::size_t best = std::string::npos;
    for (std::string_view entry : SettingsEntries()) {
        const std::string known = LowerAscii(entry);
        if (known.substr(0, known.rfind('.')) == setting) return entry;
        const std::size_t d = job::EditDistance(lower, known);
        if (d < best) {
            best = d;
            nearest = entry;
        }
    }
    return nearest;
}

// The number of the line an offset of text stands on, from 1.
std::size_t LineAt(std::string_view text, std::size_t at) {
    return static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n')) + 1;
}

// "line 4", "lines 4 and 9", "lines 4, 9 and 12": the lines of offsets,
// each once, counted in one pass; past five, the rest as a count ("lines
// 4, 5, 6, 7, 8 and 3000 more"): a hostile profile may repeat a line's
// fault without end.
std::string LinesAt(std::string_view text, std::vector<std::size_t> offsets) {
    std::sort(offsets.begin(), offsets.end());
    std::vector<std::size_t> lines;
    std::size_t line = 1, counted = 0;
    for (std::size_t at : offsets) {
        line += static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(counted),
                                                    text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
        counted = at;
        if (lines.empty() || lines.back() != line) lines.push_back(line);
    }
    constexpr std::size_t kShown = 5;
    const std::size_t shown = lines.size() > kShown + 1 ? kShown : lines.size();
    std::string out = lines.size() == 1 ? "line " : "lines ";
    for (std::size_t i = 0; i < shown; ++i)
        out += (i == 0 ? "" : i + 1 == lines.size() ? " and " : ", ") + std::to_string(lines[i]);
    if (shown < lines.size()) out += " and " + std::to_string(lines.size() - shown) + " more";
    return out;
}

// The setting a name names whatever its letter case, or empty.
std::string_view KnownEntry(std::string_view name) {
    static const std::map<std::string, std::string_view> kByLower = [] {
        std::map<std::string, std::string_view> m;
        for (std::string_view entry : SettingsEntries()) m.emplace(LowerAscii(entry), entry);
        return m;
    }();
    const auto it = kByLower.find(LowerAscii(name));
    return it == kByLower.end() ? std::string_view() : it->second;
}

// A slip found as the profile is read: the element, what is amiss, where.
struct TSlip {
    std::string_view entry;
    std::string what;
    std::size_t at = 0;
};

// Each kind of slip of an element once, with all its lines.
void NoteSlips(TShellSettings& settings, std::string_view text, const std::vector<TSlip>& slips) {
    std::vector<std::pair<const TSlip*, std::vector<std::size_t>>> grouped;
    for (const TSlip& slip : slips) {
        auto it = std::find_if(grouped.begin(), grouped.end(), [&](const auto& g) {
            return g.first->entry == slip.entry && g.first->what == slip.what;
        });
        if (it == grouped.end()) it = grouped.insert(grouped.end(), {&slip, {}});
        it->second.push_back(slip.at);
    }
    for (const auto& [slip, offsets] : grouped) settings.NoteSlip(slip->entry, LinesAt(text, offsets), slip->what);
}

// An element of a profile as the run reads it.
struct TElement {
    std::string written;     // its name as written
    std::string_view entry;  // the setting it names in any letter case, or empty
    std::size_t at = 0;      // where its "<" stands
    std::string value;       // as written between its tags
};

// The known elements opened within markup the run does not read (a
// comment, a CDATA section): each a slip, for a reader may take it for set.
void SlipsWithin(std::vector<TSlip>& slips, std::string_view text, std::size_t from, std::size_t to,
                 const char* markup) {
    for (std::size_t at = text.find('<', from); at < to; at = text.find('<', at + 1)) {
        const std::size_t stop = text.find_first_of("> \t\r\n/", at + 1);
        if (stop == std::string_view::npos || stop > to) break;
        if (const std::string_view entry = KnownEntry(text.substr(at + 1, stop - at - 1)); !entry.empty())
            slips.push_back({entry, std::string("stands inside ") + markup + ", which is not read", at});
    }
}

// Where markup that is no element ends, and what it is; npos when at is no
// such markup.
std::size_t MarkupEnd(std::string_view text, std::size_t at, const char*& markup) {
    static constexpr std::tuple<std::string_view, std::string_view, const char*> kMarkup[] = {
        {"<!--", "-->", "a comment"},
        {"<![CDATA[", "]]>", "a CDATA section"},
        {"<?", "?>", nullptr},
        {"<!", ">", nullptr},
        {"</", ">", nullptr}};
    for (const auto& [open, close, name] : kMarkup) {
        if (!text.substr(at).starts_with(open)) continue;
        markup = name;
        const std::size_t end = text.find(close, at + open.size());
        return end == std::string_view::npos ? text.size() : end + close.size();
    }
    return std::string_view::npos;
}

// The profile read once, in the order it stands, as every path reads it:
// markup that is no element passed over whole (what stands in a comment
// is not read), an element's value taken as written up to its closing tag
// (older writers left markup characters in values as they were). The
// slips are noted in settings.
std::vector<TElement> ReadElements(std::vector<TSlip>& slips, std::string_view text) {
    const std::string folded = LowerAscii(text);
    std::vector<TElement> elements;
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at)) {
        const char* markup = nullptr;
        if (const std::size_t end = MarkupEnd(text, at, markup); end != std::string_view::npos) {
            if (markup != nullptr) SlipsWithin(slips, text, at, end, markup);
            at = end;
            continue;
        }
        const std::size_t stop = text.find_first_of("> \t\r\n/", at + 1);
        const std::size_t tagEnd = stop == std::string_view::npos ? stop : text.find('>', stop);
        if (tagEnd == std::string_view::npos) break;
        TElement e{std::string(text.substr(at + 1, stop - at - 1)), {}, at, {}};
        e.entry = KnownEntry(e.written);
        const std::string attributes = job::Trim(text.substr(stop, tagEnd - stop));
        at = tagEnd + 1;
        if (attributes == "/") continue;  // empty, as <x/>
        if (e.entry.empty() && attributes.empty()) {
            // The wrappers hold the elements; an unknown element's value is
            // not read for elements either.
            const std::string lower = LowerAscii(e.written);
            if (lower != "document" && lower != "folioscale3") {
                const std::size_t close = folded.find("</" + lower + ">", at);
                if (close != std::string::npos) {
                    e.value = std::string(text.substr(at, close - at));
                    at = close + lower.size() + 3;
                }
            }
            elements.push_back(std::move(e));
            continue;
        }
        const std::size_t close = folded.find("</" + LowerAscii(e.written) + ">", at);
        if (close == std::string::npos) continue;
        e.value = std::string(text.substr(at, close - at));
        const std::size_t next = close + e.written.size() + 3;
        if (!attributes.empty() && !e.entry.empty())
            slips.push_back({e.entry, "has attributes, which are not read", e.at});
        else
            elements.push_back(std::move(e));
        at = next;
    }
    return elements;
}

// The known elements among elements that a reader may read otherwise than
// the run, noted as slips and taken out; those that name no setting
// within <folioscale3> noted, each once: a run would otherwise pass them
// over without a word, and the operator would take the setting for
// applied.
void NoteSlipsAndUnknown(TShellSettings& settings, std::vector<TSlip>& slips, std::string_view text,
                         std::vector<TElement>& elements) {
    const std::string folded = LowerAscii(text);
    const std::size_t root = folded.find("<folioscale3>");
    const std::size_t rootEnd = std::min(folded.find("</folioscale3>", root), folded.size());
    std::vector<std::string> unknown;
    std::erase_if(elements, [&](const TElement& e) {
        const bool inside = root != std::string::npos && e.at > root && e.at < rootEnd;
        if (e.entry.empty()) {
            const std::string lower = LowerAscii(e.written);
            if (inside && lower != "folioscale3" &&
                std::find(unknown.begin(), unknown.end(), e.written) == unknown.end()) {
                unknown.push_back(e.written);
                settings.NoteUnknownElement(e.written, NearestEntry(e.written));
            }
            return true;
        }
        if (!inside) {
            slips.push_back({e.entry, "stands outside <folioscale3>, where it is not read", e.at});
        } else if (e.written != e.entry) {
            slips.push_back(
                {e.entry, "is written in another letter case (" + e.written + "), which is not read", e.at});
        } else if (e.value.find("<!--") != std::string::npos) {
            slips.push_back({e.entry, "holds a comment in its value, which would be taken as written", e.at});
        } else if (e.value.find("<![CDATA[") != std::string::npos) {
            slips.push_back({e.entry, "holds a CDATA section in its value, which would be taken as written", e.at});
        } else if (e.value.find("<?") != std::string::npos) {
            slips.push_back(
                {e.entry, "holds a processing instruction in its value, which would be taken as written", e.at});
        } else {
            return false;
        }
        return true;
    });
}

// An element given again further on with a value that differs from the
// first once applied (a choice in another letter case is the same value):
// noted with its lines, never its values.
void NoteRepeats(TShellSettings& settings, std::string_view entry, std::string_view text,
                 const std::vector<std::pair<std::size_t, std::string>>& given) {
    if (given.size() < 2) return;
    const auto applied = [&](const std::string& value) {
        TShellSettings scratch = settings;
        std::string problem;
        scratch.ApplyEntry(entry, value, TRestoreFrom::Profile, problem);
        scratch.FinishRestore();
        return scratch.EntryValue(entry);
    };
    const std::optional<std::string> first = applied(given.front().second);
    const bool differ =
        std::any_of(given.begin() + 1, given.end(), [&](const auto& other) { return applied(other.second) != first; });
    if (!differ) return;
    std::vector<std::size_t> offsets;
    for (const auto& g : given) offsets.push_back(g.first);
    settings.NoteRepeatedElement(entry, LinesAt(text, offsets));
}

}  // namespace

std::string ProfileText(const TShellSettings& settings) {
    std::string text = "<?xml version=\"1.0\" ?>\r\n<!-- Folioscale 3 Settings -->\r\n<DOCUMENT><folioscale3>\r\n";
    for (std::string_view entry : SettingsEntries()) {
        text += "<" + std::string(entry) + ">";
        text += Escape(settings.EntryValue(entry).value_or(""));
        text += "</" + std::string(entry) + ">";
    }
    return text + "\r\n</folioscale3></DOCUMENT>\r\n";
}

void SaveProfile(const TShellSettings& settings, const std::string& path, TPrompter* tell) {
    WriteFileAside(path, ProfileText(settings), HoldsPassword(settings) ? 0600 : 0666);
    if (tell) tell->Message("Profile Saved to " + FileNameOf(path));
}

std::string ProfileProblem(std::string_view text) {
    const std::string trimmed = job::Trim(text);
    if (trimmed.empty()) return "it is empty";
    if (trimmed.front() != '<') return "it is not XML";
    const std::string folded = LowerAscii(text);
    const auto lineAt = [&](std::size_t at) { return "line " + std::to_string(LineAt(text, at)); };
    const std::size_t root = folded.find("<folioscale3>");
    if (root == std::string::npos) return "it is not a settings profile: it has no <folioscale3> element";
    // The first element left open, in the order of the text.
    std::size_t firstOpen = std::string::npos;
    std::string openName;
    const auto unclosed = [&](std::string_view name) {
        const std::string open = LowerAscii("<" + std::string(name) + ">");
        const std::size_t at = folded.find(open);
        if (at == std::string::npos || folded.find(LowerAscii("</" + std::string(name) + ">"), at) != std::string::npos)
            return;
        if (at < firstOpen) {
            firstOpen = at;
            openName = name;
        }
    };
    unclosed("folioscale3");
    for (std::string_view entry : SettingsEntries()) unclosed(entry);
    if (firstOpen != std::string::npos) return lineAt(firstOpen) + ": the element " + openName + " is not closed";
    // A reference that names no character makes the file no XML, as an
    // unclosed element does: nothing of it is applied.
    for (std::string_view entry : SettingsEntries()) {
        const std::string open = LowerAscii("<" + std::string(entry) + ">");
        const std::size_t at = folded.find(open);
        if (at == std::string::npos) continue;
        const std::size_t start = at + open.size();
        const std::size_t end = folded.find(LowerAscii("</" + std::string(entry) + ">"), start);
        const std::string_view value = std::string_view(text).substr(start, end - start);
        if (const std::string bad = BadCharacterReference(value); !bad.empty()) {
            const std::size_t where = start + value.find(bad);
            return lineAt(where) + ": the character reference " + bad + " in " + std::string(entry) +
                   " names no character";
        }
    }
    return {};
}

void ApplyProfileText(TShellSettings& settings, const std::string& text, TPrompter& prompter) {
    settings.ClearValueFaults();
    // Said with the value faults by whoever starts the run or opened the
    // profile: a run would write what the profile did not ask for.
    std::vector<TSlip> slips;
    std::vector<TElement> elements = ReadElements(slips, text);
    NoteSlipsAndUnknown(settings, slips, text, elements);
    NoteSlips(settings, text, slips);
    for (std::string_view entry : SettingsEntries()) {
        if (entry == "saveinfolder.Text") continue;
        // The first is the one applied; the others are only compared with it.
        std::vector<std::pair<std::size_t, std::string>> given;
        for (const TElement& e : elements)
            if (e.entry == entry) given.emplace_back(e.at, Unescape(e.value));
        if (given.empty()) continue;
        NoteRepeats(settings, entry, text, given);
        std::string problem;
        const std::size_t faults = settings.ValueFaults().size();
        settings.ApplyEntry(entry, given.front().second, TRestoreFrom::Profile, problem);
        // A fault is said with the others by whoever starts the run.
        if (!problem.empty() && settings.ValueFaults().size() == faults) {
            prompter.Message(problem);
            prompter.Log(problem);
        }
    }
    settings.FinishRestore();
}

namespace {

// The file's text, or nothing after telling why it could not be read.
std::optional<std::string> ProfileFileText(const std::string& path, TPrompter& prompter) {
    std::string error;
    auto text = ReadTextFile(path, error);
    if (!text) prompter.Message(error);
    return text;
}

}  // namespace

bool LoadProfile(TShellSettings& settings, const std::string& path, TPrompter& prompter, std::string* refusal) {
    std::string error;
    auto text = ReadTextFile(path, error);
    if (text) {
        const std::string problem = ProfileProblem(*text);
        if (!problem.empty()) error = path + ": " + problem;
    }
    if (!error.empty()) {
        if (refusal != nullptr)
            *refusal = error;
        else
            prompter.Message(error);
        return false;
    }
    ApplyProfileText(settings, *text, prompter);
    return true;
}

bool OpenProfile(TShellSettings& settings, const std::string& path, TPrompter& prompter,
                 const std::function<void()>& applied) {
    const auto text = ProfileFileText(path, prompter);
    if (!text) return false;
    if (text->find("<folioscale3>") == std::string::npos) {
        prompter.Message("This Template Need to be Updated");
        return false;
    }
    if (const std::string problem = ProfileProblem(*text); !problem.empty()) {
        prompter.Message(FileNameOf(path) + ": " + problem);
        return false;
    }
    ApplyProfileText(settings, *text, prompter);
    if (applied) applied();
    if (const std::string faults = ProfileFaultsText(settings); !faults.empty()) prompter.Message(faults);
    prompter.Message("Profile Loaded from " + FileNameOf(path));
    return true;
}

std::string ValueFaultsText(const TShellSettings& settings) {
    const std::vector<std::string> faults = settings.ValueFaults(true);
    if (faults.empty()) return {};
    std::string text = "The profile's values below cannot be used; nothing starts until each is set again:";
    for (const std::string& line : faults) text += "\n" + line;
    return text;
}

std::string ProfileFaultsText(const TShellSettings& settings) {
    std::string text;
    const auto part = [&text](const char* heading, const std::vector<std::string>& lines) {
        if (lines.empty()) return;
        text += (text.empty() ? "" : "\n\n") + std::string(heading);
        for (const std::string& line : lines) text += "\n" + line;
    };
    part("The profile's elements below name no setting and were passed over:", settings.UnknownElements(true));
    part("The profile's elements below are given more than once with different values; the first of each is used:",
         settings.RepeatedElements(true));
    part("The profile's elements below are not read as they are written, and were passed over:", settings.Slips(true));
    const std::string faults = ValueFaultsText(settings);
    return text.empty() || faults.empty() ? text + faults : text + "\n\n" + faults;
}

std::vector<std::string> ProfileRefusal(const TShellSettings& settings, const std::string& path) {
    std::vector<std::string> lines;
    for (const std::vector<std::string>& part :
         {settings.UnknownElements(), settings.RepeatedElements(), settings.Slips(), settings.ValueFaults()})
        for (const std::string& line : part) lines.push_back(job::ShownName(path) + ": " + line);
    if (lines.empty()) return lines;
    const bool elements =
        !settings.UnknownElements().empty() || !settings.RepeatedElements().empty() || !settings.Slips().empty();
    const bool values = !settings.ValueFaults().empty();
    lines.push_back(!values     ? "nothing was run: mend the profile's elements above"
                    : !elements ? "nothing was run: mend the profile's values above"
                                : "nothing was run: mend the profile's elements and values above");
    return lines;
}

}  // namespace folio::app
