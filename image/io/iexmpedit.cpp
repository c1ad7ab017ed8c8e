#include "image/io/iexmpedit.h"

#include <array>
#include <cctype>
#include <utility>

namespace ie {

namespace {

bool NameEnds(std::string_view s, std::size_t at) {
    if (at >= s.size()) return true;
    const char c = s[at];
    return !(std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '_' || c == '-' || c == '.');
}

bool SpaceBefore(std::string_view s, std::size_t at) {
    return at > 0 && std::isspace(static_cast<unsigned char>(s[at - 1]));
}

// Where the attribute name="..." holds its value: the first character of
// the value and its end (the quote), from pos on; npos when none.
std::pair<std::size_t, std::size_t> AttributeValue(std::string_view s, std::string_view name, std::size_t pos) {
    for (std::size_t at = s.find(name, pos); at != std::string_view::npos; at = s.find(name, at + 1)) {
        std::size_t i = at + name.size();
        if (!SpaceBefore(s, at) || !NameEnds(s, i)) continue;
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        if (i >= s.size() || s[i] != '=') continue;
        ++i;
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        if (i >= s.size() || (s[i] != '"' && s[i] != '\'')) continue;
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
        if (gt == std::string_view::npos || s[gt - 1] == '/') continue;
        const std::size_t end = s.find('<', gt + 1);
        if (end == std::string_view::npos || s.compare(end, 2 + name.size(), "</" + std::string(name)) != 0) continue;
        return {gt + 1, end};
    }
    return {std::string_view::npos, 0};
}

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

struct TNamespace {
    std::string_view Prefix, Uri;
};
constexpr std::array<TNamespace, 3> kNamespaces = {{
    {"dc", "http://purl.org/dc/elements/1.1/"},
    {"tiff", "http://ns.adobe.com/tiff/1.0/"},
    {"exifEX", "http://cipa.jp/exif/1.0/"},
}};

constexpr std::string_view kRDFEnd = "</rdf:RDF>";

}  // namespace

bool IEXMPSetSimple(std::string& packet, std::string_view name, std::string_view value) {
    bool found = false;
    const std::string escaped = Escaped(value);
    for (auto* find : {&AttributeValue, &ElementValue}) {
        std::size_t pos = 0;
        while (true) {
            const auto [from, to] = find(packet, name, pos);
            if (from == std::string_view::npos) break;
            packet.replace(from, to - from, escaped);
            pos = from + escaped.size();
            found = true;
        }
    }
    return found;
}

bool IEXMPHasProperty(std::string_view packet, std::string_view name) {
    if (AttributeValue(packet, name, 0).first != std::string_view::npos) return true;
    const std::string open = "<" + std::string(name);
    for (std::size_t at = packet.find(open); at != std::string_view::npos; at = packet.find(open, at + 1))
        if (NameEnds(packet, at + open.size())) return true;
    return false;
}

bool IEXMPAddText(std::string& packet, std::string_view name, TIEXMPTextKind kind, std::string_view text) {
    const std::size_t colon = name.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view prefix = name.substr(0, colon);
    const TNamespace* ns = nullptr;
    for (const TNamespace& n : kNamespaces)
        if (n.Prefix == prefix) ns = &n;
    if (ns == nullptr || IEXMPHasProperty(packet, name)) return false;
    std::string value = Escaped(text);
    if (kind == TIEXMPTextKind::LangAlt)
        value = "<rdf:Alt><rdf:li xml:lang=\"x-default\">" + value + "</rdf:li></rdf:Alt>";
    else if (kind == TIEXMPTextKind::Seq)
        value = "<rdf:Seq><rdf:li>" + value + "</rdf:li></rdf:Seq>";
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
    const std::size_t end = packet.rfind(kRDFEnd);
    if (end == std::string::npos) return false;
    packet.insert(end, description);
    return true;
}

}  // namespace ie
