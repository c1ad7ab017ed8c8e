/*
 * Edits an XMP packet as plain text, by searching for qualified names and splicing the string. The
 * helpers find an attribute or element value as a pair of offsets, and the public functions read,
 * replace, erase or insert at those offsets. New properties go in as a description of their own
 * before the closing rdf:RDF tag, which is also how PNG texts reach the packet. Splitting moves
 * whole top-level descriptions into a second packet named by a note, and merging puts them back
 * and drops the note. Offsets hold just until the next edit, so the code searches again after a
 * change or edits from the back to the front.
 */
#include "image/io/iexmpedit.h"

#include "image/io/ioparams.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>
#include <vector>

namespace ie {

namespace {

// Keeps a search for a short name from matching a longer one: "tiff:Orient" is found inside
// "tiff:Orientation", but the "a" after it continues the name. The end of the text counts as an
// end of the name.
bool NameEnds(std::string_view s, std::size_t at) {
    if (at >= s.size()) return true;
    const char c = s[at];
    return !(std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '_' || c == '-' || c == '.');
}

// Position 0 gives false, so a match that passes has a character before it. IEXMPRemoveProperty
// relies on this when it erases from at - 1.
bool SpaceBefore(std::string_view s, std::size_t at) {
    return at > 0 && std::isspace(static_cast<unsigned char>(s[at - 1]));
}

// Where the attribute name="..." holds its value: the first character of
// the value and its end (the quote), from pos on; npos when none.
std::pair<std::size_t, std::size_t> AttributeValue(std::string_view s, std::string_view name, std::size_t pos) {
    // A rejected candidate moves the search on by one character, so the same name in text or
    // inside a longer name does not hide a later real attribute.
    for (std::size_t at = s.find(name, pos); at != std::string_view::npos; at = s.find(name, at + 1)) {
        std::size_t i = at + name.size();
        if (!SpaceBefore(s, at) || !NameEnds(s, i)) continue;
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        if (i >= s.size() || s[i] != '=') continue;
        ++i;
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        if (i >= s.size() || (s[i] != '"' && s[i] != '\'')) continue;
        // The value ends at the same kind of quote that opened it, so the other kind may stand
        // inside. Without a closing quote the search gives up, as nothing behind it can be told
        // apart.
        const std::size_t end = s.find(s[i], i + 1);
        if (end == std::string_view::npos) return {std::string_view::npos, 0};
        return {i + 1, end};
    }
    return {std::string_view::npos, 0};
}

// Where the element <name>...</name> holds its simple value, from pos on.
std::pair<std::size_t, std::size_t> ElementValue(std::string_view s, std::string_view name, std::size_t pos) {
    const std::string open = "<" + std::string(name);
    for (std::size_t at = s.find(open, pos); at != std::string_view::npos; at = s.find(open, at + 1)) {
        if (!NameEnds(s, at + open.size())) continue;
        const std::size_t gt = s.find('>', at);
        // A self-closing element holds no value to return. The look at gt - 1 stays in range
        // because gt lies behind the "<" at at.
        if (gt == std::string_view::npos || s[gt - 1] == '/') continue;
        // The next "<" has to begin the end tag of the same name, so an element holding an rdf:Alt
        // or other child is not taken as simple. In <tiff:Orientation>6</tiff:Orientation> the ">"
        // is at 17, and the result is {18, 19}.
        const std::size_t end = s.find('<', gt + 1);
        if (end == std::string_view::npos || s.compare(end, 2 + name.size(), "</" + std::string(name)) != 0) continue;
        return {gt + 1, end};
    }
    return {std::string_view::npos, 0};
}

// Takes plain text, not text already escaped: "&amp;" would become "&amp;amp;". Working character
// by character keeps the ampersands it writes from being escaped in turn.
std::string Escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// Shared by the namespace table and IEXMPAddPNGText. The two must agree, or IEXMPAddText would
// refuse the property names built there.
constexpr std::string_view kPNGTextPrefix = "pngtext";

struct TNamespace {
    std::string_view Prefix, Uri;
};
// The prefixes that IEXMPAddText accepts. A property under a further prefix needs a row here
// first, since the URI is written into the description that holds it.
constexpr std::array<TNamespace, 4> kNamespaces = {{
    {"dc", "http://purl.org/dc/elements/1.1/"},
    {"tiff", "http://ns.adobe.com/tiff/1.0/"},
    {"exifEX", "http://cipa.jp/exif/1.0/"},
    // A PNG's texts under keywords XMP has no property for.
    {kPNGTextPrefix, "http://ns.folioscale.net/pngtext/1.0/"},
}};

// The rdf prefix is fixed text here, so a packet that binds the RDF namespace to another prefix
// has no insertion point for these functions.
constexpr std::string_view kRDFEnd = "</rdf:RDF>";

}  // namespace

bool IEXMPSetSimple(std::string& packet, std::string_view name, std::string_view value) {
    bool found = false;
    const std::string escaped = Escaped(value);
    // Attributes are replaced in a first pass over the packet and elements in a second, so a
    // packet holding the property in both forms ends with the same value in both.
    for (auto* find : {&AttributeValue, &ElementValue}) {
        std::size_t pos = 0;
        while (true) {
            const auto [from, to] = find(packet, name, pos);
            if (from == std::string_view::npos) break;
            packet.replace(from, to - from, escaped);
            // Continues behind the value just written. Searching from its start could match the
            // name within the new value and never end.
            pos = from + escaped.size();
            found = true;
        }
    }
    return found;
}

// Looser than IEXMPGetSimple: an element counts even when it is self-closing or holds a list, so
// IEXMPAddText does not add a second property beside a structured one.
bool IEXMPHasProperty(std::string_view packet, std::string_view name) {
    if (AttributeValue(packet, name, 0).first != std::string_view::npos) return true;
    const std::string open = "<" + std::string(name);
    for (std::size_t at = packet.find(open); at != std::string_view::npos; at = packet.find(open, at + 1))
        if (NameEnds(packet, at + open.size())) return true;
    return false;
}

bool IEXMPRemoveProperty(std::string& packet, std::string_view name) {
    bool found = false;
    // Starts from the front after each erase, because the offsets behind it have moved. The loop
    // ends since each round takes one attribute away.
    while (true) {
        const auto [from, to] = AttributeValue(packet, name, 0);
        if (from == std::string_view::npos) break;
        // From the blank before the name through the closing quote.
        const std::size_t at = packet.rfind(std::string(name), from);
        // In <a x:b="1"> the name is at 3 and the closing quote at 9, so 8 characters go from
        // position 2 and <a> remains.
        packet.erase(at - 1, to + 1 - (at - 1));
        found = true;
    }
    const std::string open = "<" + std::string(name);
    const std::string close = "</" + std::string(name) + ">";
    // After an erase the following text has moved up to at, so the search resumes there and not
    // one further, where an adjoining element would be missed.
    for (std::size_t at = packet.find(open); at != std::string::npos; at = packet.find(open, at)) {
        if (!NameEnds(packet, at + open.size())) {
            ++at;
            continue;
        }
        const std::size_t gt = packet.find('>', at);
        if (gt == std::string::npos) break;
        std::size_t end = gt + 1;
        // A self-closing element ends at its own ">"; otherwise the cut runs through the first
        // matching end tag. An element with no end tag stops the loop and is left in place.
        if (packet[gt - 1] != '/') {
            const std::size_t c = packet.find(close, gt);
            if (c == std::string::npos) break;
            end = c + close.size();
        }
        packet.erase(at, end - at);
        found = true;
    }
    return found;
}

bool IEXMPSetText(std::string& packet, std::string_view name, TIEXMPTextKind kind, std::string_view text) {
    // The old value has to go before IEXMPAddText will accept the name, yet the addition can still
    // fail. Both steps run on a copy, so a failure leaves the caller's packet with its old value.
    std::string changed = packet;
    IEXMPRemoveProperty(changed, name);
    if (!IEXMPAddText(changed, name, kind, text)) return false;
    packet = std::move(changed);
    return true;
}

bool IEXMPAddText(std::string& packet, std::string_view name, TIEXMPTextKind kind, std::string_view text) {
    const std::size_t colon = name.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view prefix = name.substr(0, colon);
    const TNamespace* ns = nullptr;
    for (const TNamespace& n : kNamespaces)
        if (n.Prefix == prefix) ns = &n;
    // Both refusals come before the packet is touched. An existing property is left to
    // IEXMPSetText, as a second one of the same name would contradict it.
    if (ns == nullptr || IEXMPHasProperty(packet, name)) return false;
    std::string value = Escaped(text);
    if (kind == TIEXMPTextKind::LangAlt)
        value = "<rdf:Alt><rdf:li xml:lang=\"x-default\">" + value + "</rdf:li></rdf:Alt>";
    else if (kind == TIEXMPTextKind::Seq)
        value = "<rdf:Seq><rdf:li>" + value + "</rdf:li></rdf:Seq>";
    // The empty rdf:about makes this description speak of the same resource as those with an empty
    // one already there. It declares its own namespace, so the packet need not know the prefix.
    const std::string description = "<rdf:Description rdf:about=\"\" xmlns:" + std::string(ns->Prefix) + "=\"" +
                                    std::string(ns->Uri) + "\"><" + std::string(name) + ">" + value + "</" +
                                    std::string(name) + "></rdf:Description>";
    if (packet.empty()) {
        packet =
            "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
            "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
            "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">" +
            description + std::string(kRDFEnd) + "</x:xmpmeta><?xpacket end=\"w\"?>";
        return true;
    }
    // The last end tag is taken, so the description lands behind the existing ones and inside
    // rdf:RDF. A packet without that tag is refused unchanged.
    const std::size_t end = packet.rfind(kRDFEnd);
    if (end == std::string::npos) return false;
    packet.insert(end, description);
    return true;
}

namespace {

constexpr std::string_view kRDFOpen = "<rdf:RDF";
constexpr std::string_view kDescriptionOpen = "<rdf:Description";
constexpr std::string_view kDescriptionEnd = "</rdf:Description>";
constexpr std::string_view kNote = "xmpNote:HasExtendedXMP";
// Both the space IEXMPSplit sets aside for the note and the check in IEXMPExtendedGuid depend on
// this length.
constexpr std::size_t kGuidLength = 32;

// IEXMPSplit calls this twice, first with 32 zeros to measure the note and then with the real
// name. The size it reckoned holds when both names have the same length.
std::string NoteDescription(std::string_view guid) {
    return "<rdf:Description rdf:about=\"\" xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\" " + std::string(kNote) +
           "=\"" + std::string(guid) + "\"/>";
}

// The first whole name at or after pos.
std::size_t FindName(std::string_view s, std::string_view name, std::size_t pos) {
    for (std::size_t at = s.find(name, pos); at != std::string_view::npos; at = s.find(name, at + 1))
        if (NameEnds(s, at + name.size())) return at;
    return std::string_view::npos;
}

// Where rdf:RDF opens, and its body: from behind its open tag to its end tag.
struct TRDFBody {
    std::size_t Open = std::string_view::npos, From = 0, To = 0;
};
// Pairs the first opening tag with the last end tag. On failure Open stays npos, which is what
// callers test; From and To mean nothing then.
TRDFBody RDFBody(std::string_view s) {
    TRDFBody b;
    const std::size_t at = FindName(s, kRDFOpen, 0);
    if (at == std::string_view::npos) return b;
    const std::size_t gt = s.find('>', at);
    const std::size_t end = s.rfind(kRDFEnd);
    if (gt == std::string_view::npos || end == std::string_view::npos || end <= gt) return b;
    return {at, gt + 1, end};
}

// The top-level descriptions of the body [from, to), each [begin, end);
// empty when one does not end within it.
std::vector<std::pair<std::size_t, std::size_t>> TopDescriptions(std::string_view s, std::size_t from, std::size_t to) {
    std::vector<std::pair<std::size_t, std::size_t>> found;
    // FindName gives npos when there are no more, which is not below to, so the loop ends.
    // Searching on from the end of the last find skips the descriptions nested in it.
    for (std::size_t start = FindName(s, kDescriptionOpen, from); start < to;
         start = FindName(s, kDescriptionOpen, found.back().second)) {
        // Counts nesting, since a structured value may hold descriptions itself. With one nested
        // inside another, depth goes 1, 2, 1, 0 and the outer one ends at the second end tag.
        std::size_t depth = 0, cursor = start, end = std::string_view::npos;
        while (end == std::string_view::npos) {
            const std::size_t open = FindName(s, kDescriptionOpen, cursor);
            const std::size_t close = s.find(kDescriptionEnd, cursor);
            if (open < close) {
                const std::size_t gt = s.find('>', open);
                if (gt == std::string_view::npos) return {};
                // A self-closing description is whole when met at depth 0; deeper down it changes
                // nothing, having no end tag to count.
                if (s[gt - 1] != '/')
                    ++depth;
                else if (depth == 0)
                    end = gt + 1;
                cursor = gt + 1;
            } else if (close != std::string_view::npos && depth > 0) {
                if (--depth == 0) end = close + kDescriptionEnd.size();
                cursor = close + kDescriptionEnd.size();
            } else {
                return {};
            }
        }
        // A description reaching past the body means the tags do not pair up. An empty result
        // makes IEXMPSplit give up instead of cutting in the wrong place.
        if (end > to) return {};
        found.emplace_back(start, end);
    }
    return found;
}

// The blanks a writer left before the packet's end for edits in place.
void DropPadding(std::string& p) {
    const std::size_t end = p.rfind("<?xpacket end");
    if (end == std::string::npos) return;
    std::size_t from = end;
    while (from > 0 && std::isspace(static_cast<unsigned char>(p[from - 1]))) --from;
    p.erase(from, end - from);
}

// The namespace declarations (xmlns:p="uri") of a text of tags.
std::vector<std::string> Declarations(std::string_view tags) {
    std::vector<std::string> found;
    for (std::size_t at = tags.find("xmlns:"); at != std::string_view::npos; at = tags.find("xmlns:", at + 1)) {
        // Each declaration is kept as written, quotes included, so that IEXMPMerge can paste it
        // into a tag unchanged.
        if (!SpaceBefore(tags, at)) continue;
        const std::size_t eq = tags.find('=', at);
        if (eq == std::string_view::npos) break;
        std::size_t q = eq + 1;
        while (q < tags.size() && std::isspace(static_cast<unsigned char>(tags[q]))) ++q;
        if (q >= tags.size() || (tags[q] != '"' && tags[q] != '\'')) continue;
        const std::size_t close = tags.find(tags[q], q + 1);
        if (close == std::string_view::npos) break;
        found.emplace_back(tags.substr(at, close + 1 - at));
    }
    return found;
}

}  // namespace

// Entities stay as they are in the packet, so "&amp;" is not turned back into "&". An empty result
// does not tell an empty value from a missing one.
std::string IEXMPGetSimple(std::string_view packet, std::string_view name) {
    for (auto* find : {&AttributeValue, &ElementValue}) {
        const auto [from, to] = find(packet, name, 0);
        if (from != std::string_view::npos) return std::string(packet.substr(from, to - from));
    }
    return {};
}

std::optional<TIEXMPSplit> IEXMPSplit(std::string_view packet, std::size_t maxStandard,
                                      std::string (*guidOf)(std::string_view extended)) {
    std::string p(packet);
    // A note from an earlier split would name an extended part that no longer matches, so it goes
    // before anything is measured.
    IEXMPRemoveProperty(p, kNote);
    if (p.size() > maxStandard) DropPadding(p);
    if (p.size() <= maxStandard) return TIEXMPSplit{std::move(p), {}};
    const TRDFBody body = RDFBody(p);
    if (body.Open == std::string_view::npos) return std::nullopt;
    const auto descriptions = TopDescriptions(p, body.From, body.To);
    if (descriptions.empty()) return std::nullopt;
    std::string rest = p.substr(body.From, body.To - body.From);
    // The size of the standard packet with no description in it: the whole packet plus the new
    // note, less each description taken off in the loop below.
    std::size_t size = p.size() + NoteDescription(std::string(kGuidLength, '0')).size();
    // Erases from the last description to the first, so the offsets of those still to go stay
    // right. What remains in rest is the text between them.
    for (auto it = descriptions.rbegin(); it != descriptions.rend(); ++it) {
        rest.erase(it->first - body.From, it->second - it->first);
        size -= it->second - it->first;
    }
    if (size > maxStandard) return std::nullopt;
    std::string kept, moved;
    for (const auto& [from, to] : descriptions) {
        const std::string_view d = std::string_view(p).substr(from, to - from);
        // A description that does not fit does not stop later, smaller ones. With a limit of 1000,
        // a frame of 400 and descriptions of 300, 500 and 200, the first makes 700, the second
        // moves out and the third makes 900.
        if (size + d.size() <= maxStandard) {
            kept += d;
            size += d.size();
        } else {
            moved += d;
        }
    }
    // The extended part is framed as the packet frames its body, so that the
    // namespaces declared there hold in it too.
    const std::size_t meta = FindName(p, "<x:xmpmeta", 0);
    const bool inMeta = meta < body.Open;
    TIEXMPSplit split;
    split.Extended = p.substr(inMeta ? meta : body.Open, body.From - (inMeta ? meta : body.Open)) + moved +
                     std::string(kRDFEnd) + (inMeta ? "</x:xmpmeta>" : "");
    // The name is taken from the finished extended part, so nothing may change that part
    // afterwards. The note goes behind the kept descriptions, in the space reckoned above.
    split.Standard = p.substr(0, body.From) + rest + kept + NoteDescription(guidOf(split.Extended)) + p.substr(body.To);
    return split;
}

std::string IEXMPExtendedGuid(std::string_view standard) {
    std::string guid = IEXMPGetSimple(standard, kNote);
    return guid.size() == kGuidLength ? guid : std::string();
}

std::string IEXMPMerge(std::string_view standard, std::string_view extended) {
    std::string s(standard);
    IEXMPRemoveProperty(s, kNote);
    const TRDFBody from = RDFBody(extended);
    const TRDFBody to = RDFBody(s);
    // Without an RDF body on either side there is nothing to join, and the standard packet comes
    // back without its note.
    if (from.Open == std::string_view::npos || to.Open == std::string_view::npos) return s;
    const std::string body(extended.substr(from.From, from.To - from.From));
    // The body goes in first because it lies behind the open tag: to.Open and to.From are still
    // right for the declarations added afterwards.
    s.insert(to.To, body);
    // Declarations around the extended body that the standard rdf:RDF lacks.
    const std::string openTag = s.substr(to.Open, to.From - to.Open);
    // Compared up to the equals sign, as xmlns:dc=, because XML forbids the same attribute twice
    // in one tag. The second test catches repeats within the extended part itself.
    std::string added;
    for (const std::string& d : Declarations(extended.substr(0, from.From)))
        if (openTag.find(d.substr(0, d.find('=') + 1)) == std::string::npos &&
            added.find(d.substr(0, d.find('=') + 1)) == std::string::npos)
            added += " " + d;
    s.insert(to.From - 1, added);
    return s;
}

namespace {

// A PNG keyword (1 to 79 Latin-1 characters, spaces among them) as an XML
// name: what a name may not hold becomes "_", and a name that may not start
// as the keyword does starts with "_".
std::string PNGKeywordName(std::string_view key) {
    std::string name;
    for (const char c : key) {
        // Made unsigned first: isalnum is undefined for negative values, and with a signed char
        // the test for 0x80 and up would fail.
        const auto b = static_cast<unsigned char>(c);
        name += std::isalnum(b) || c == '_' || c == '-' || c == '.' || b >= 0x80 ? c : '_';
    }
    // "2nd" becomes "_2nd" and an empty keyword "_", since a digit, "-" or "." may stand in an XML
    // name but not begin it.
    if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_' ||
                          static_cast<unsigned char>(name[0]) >= 0x80))
        name.insert(0, "_");
    return name;
}

}  // namespace

std::vector<std::string> IEXMPAddPNGText(std::string& packet, const std::vector<std::string>& keys,
                                         const std::vector<std::string>& values) {
    struct TMapped {
        std::string_view Key, Property;
        TIEXMPTextKind Kind;
    };
    static constexpr TMapped kMapped[] = {{"Title", "dc:title", TIEXMPTextKind::LangAlt},
                                          {"Author", "dc:creator", TIEXMPTextKind::Seq},
                                          {"Description", "dc:description", TIEXMPTextKind::LangAlt},
                                          {"Copyright", "dc:rights", TIEXMPTextKind::LangAlt}};
    std::vector<std::string> kept;
    // A key without a value, or a value without a key, is passed over when the lists differ in
    // length.
    for (std::size_t i = 0; i < std::min(keys.size(), values.size()); ++i) {
        std::string property = std::string(kPNGTextPrefix) + ":" + PNGKeywordName(keys[i]);
        TIEXMPTextKind kind = TIEXMPTextKind::Simple;
        for (const TMapped& m : kMapped)
            if (keys[i] == m.Key) {
                property = m.Property;
                kind = m.Kind;
            }
        // Taken once already (a page written again) counts as taken.
        if (IEXMPAddText(packet, property, kind, values[i]) || packet.find(Escaped(values[i])) != std::string::npos)
            continue;
        // Reached when the property was there already and the escaped text is nowhere in the
        // packet, so the caller can report what is lost.
        kept.push_back(keys[i] + " (the XMP packet holds a " + property + " of its own)");
    }
    return kept;
}

void IECarryPNGTextInXMP(TIOParams& params, std::string_view format, std::vector<std::string>& leftOut) {
    if (params.PNG_TextKeys().empty()) return;
    // Works on a copy and stores it through SetXMP_Info, which also parses the packet into the
    // dictionary. Changing the stored text directly would leave the two apart.
    std::string xmp = params.XMP_Info();
    for (const std::string& kept : IEXMPAddPNGText(xmp, params.PNG_TextKeys(), params.PNG_TextValues()))
        leftOut.push_back("PNG text " + kept + " left out of the " + std::string(format));
    if (xmp != params.XMP_Info()) params.SetXMP_Info(xmp);
}

std::string IEXMPWithoutComments(std::string_view packet) {
    std::string out;
    std::size_t at = 0;
    for (std::size_t open = packet.find("<!--"); open != std::string_view::npos; open = packet.find("<!--", at)) {
        // Starts behind the four characters of the opening, so that the dashes of "<!-->" are not
        // taken for the closing ones too. A comment that does not end is kept along with the rest.
        const std::size_t close = packet.find("-->", open + 4);
        if (close == std::string_view::npos) break;
        out += packet.substr(at, open - at);
        at = close + 3;
    }
    out += packet.substr(at);
    return out;
}

std::string IEXMPShortToolkit(std::string_view packet, std::size_t most) {
    constexpr std::string_view kToolkit = "x:xmptk=";
    const std::size_t name = FindName(packet, kToolkit, 0);
    if (name == std::string_view::npos || name + kToolkit.size() >= packet.size()) return std::string(packet);
    // The first character of the value. The quote before it decides which character ends the
    // value.
    const std::size_t from = name + kToolkit.size() + 1;
    if (packet[from - 1] != '"' && packet[from - 1] != '\'') return std::string(packet);
    const std::size_t to = packet.find(packet[from - 1], from);
    if (to == std::string_view::npos || to - from <= most) return std::string(packet);
    // Steps back over UTF-8 continuation bytes. With most 5 and "abcd" followed by a two-byte
    // letter, the cut at 5 falls inside the letter and moves to 4.
    std::size_t cut = from + most;
    while (cut > from && (static_cast<unsigned char>(packet[cut]) & 0xC0) == 0x80) --cut;
    // An entity whose ";" lies at or behind the cut is dropped whole. "AB&amp;C" cut at 4 would
    // leave "AB&a", which is not XML, so the result is "AB".
    if (const std::size_t amp = packet.rfind('&', cut - 1);
        amp != std::string_view::npos && amp >= from && packet.find(';', amp) >= cut)
        cut = amp;
    return std::string(packet.substr(0, cut)) + std::string(packet.substr(to));
}

}  // namespace ie
