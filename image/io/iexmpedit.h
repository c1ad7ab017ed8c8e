// Small edits of an XMP packet held as text: a simple property's value
// changed where it stands, and a text property added whole when the packet
// has none of that name. The packet is not parsed into a tree: a property
// is found by its qualified name (as "tiff:Orientation"), in either form
// XMP writes a simple value, attribute or element.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ie {

class TIOParams;

// How an added text property holds its value: a plain value, a language
// alternative (its x-default item) or an ordered list of one item.
enum class TIEXMPTextKind : std::uint8_t { Simple, LangAlt, Seq };

// The value of the simple property name (attribute or element form) set to
// value wherever the packet holds it; false when it holds none.
bool IEXMPSetSimple(std::string& packet, std::string_view name, std::string_view value);

// Whether the packet names the property at all.
bool IEXMPHasProperty(std::string_view packet, std::string_view name);

// Adds the property name (prefix "dc", "tiff", "exifEX" or "pngtext") holding the UTF-8
// text, in a description of its own before the packet's end; an empty
// packet becomes a packet holding it. False, the packet unchanged, when it
// names the property already or its prefix is not one of those.
bool IEXMPAddText(std::string& packet, std::string_view name, TIEXMPTextKind kind, std::string_view text);

// A PNG's texts (keywords and UTF-8 values alike indexed) added as XMP
// properties, as exiftool maps them: Title to dc:title, Author to
// dc:creator, Description to dc:description, Copyright to dc:rights, every
// other keyword to a property of its own name in a namespace of ours
// (prefix "pngtext", "Creation Time" as pngtext:Creation_Time). A property
// the packet holds already with another value keeps it: the texts not
// taken come back, each as its keyword and why.
std::vector<std::string> IEXMPAddPNGText(std::string& packet, const std::vector<std::string>& keys,
                                         const std::vector<std::string>& values);
// The page's PNG texts into its XMP packet (made when it has none), for a
// file of the format that holds XMP and no PNG text; each text not taken
// named in leftOut ("PNG text Title left out of the JPEG (...)").
void IECarryPNGTextInXMP(TIOParams& params, std::string_view format, std::vector<std::string>& leftOut);

// Removes every value of the property name, attribute or element; false
// when the packet holds none.
bool IEXMPRemoveProperty(std::string& packet, std::string_view name);

// The property name holding the UTF-8 text alone, whatever value the packet
// held (as IEXMPAddText adds it); false, the packet unchanged, where
// IEXMPAddText could not add it.
bool IEXMPSetText(std::string& packet, std::string_view name, TIEXMPTextKind kind, std::string_view text);

// The simple value of the property name (attribute or element form), as
// written; empty when the packet holds none.
std::string IEXMPGetSimple(std::string_view packet, std::string_view name);

// A packet split in two as XMP's extended form has it, for a place that
// holds at most maxStandard bytes: the standard packet keeps, in order, the
// top-level descriptions that fit beside a note naming the extended part
// (xmpNote:HasExtendedXMP, the name guidOf gives the extended part, 32
// characters); the extended part is a whole serialized XMP of the rest.
// A packet that fits as it is (its padding dropped if need be) comes back
// alone. Empty when no split fits: the packet's frame and note alone are
// too large, or its descriptions cannot be told apart.
struct TIEXMPSplit {
    std::string Standard, Extended;
};
std::optional<TIEXMPSplit> IEXMPSplit(std::string_view packet, std::size_t maxStandard,
                                      std::string (*guidOf)(std::string_view extended));

// The packet without its XML comments, which carry no data; the packet as
// it is when it has none.
std::string IEXMPWithoutComments(std::string_view packet);
// The packet with its x:xmptk (the name of the toolkit that wrote it)
// shortened to at most most bytes, cut at a character's start and before
// an entity; the packet as it is when its name is no longer.
std::string IEXMPShortToolkit(std::string_view packet, std::size_t most);

// The name of the extended part that the standard packet's note gives;
// empty when it has none.
std::string IEXMPExtendedGuid(std::string_view standard);

// One packet again: the extended part's descriptions (and the namespaces
// declared around them) put into the standard packet, whose note goes.
std::string IEXMPMerge(std::string_view standard, std::string_view extended);

}  // namespace ie
