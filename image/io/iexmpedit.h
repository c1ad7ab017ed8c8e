// Small edits of an XMP packet held as text: a simple property's value
// changed where it stands, and a text property added whole when the packet
// has none of that name. The packet is not parsed into a tree: a property
// is found by its qualified name (as "tiff:Orientation"), in either form
// XMP writes a simple value, attribute or element.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ie {

// How an added text property holds its value: a plain value, a language
// alternative (its x-default item) or an ordered list of one item.
enum class TIEXMPTextKind : std::uint8_t { Simple, LangAlt, Seq };

// The value of the simple property name (attribute or element form) set to
// value wherever the packet holds it; false when it holds none.
bool IEXMPSetSimple(std::string& packet, std::string_view name, std::string_view value);

// Whether the packet names the property at all.
bool IEXMPHasProperty(std::string_view packet, std::string_view name);

// Adds the property name (prefix "dc", "tiff" or "exifEX") holding the UTF-8
// text, in a description of its own before the packet's end; an empty
// packet becomes a packet holding it. False, the packet unchanged, when it
// names the property already or its prefix is not one of those.
bool IEXMPAddText(std::string& packet, std::string_view name, TIEXMPTextKind kind, std::string_view text);

}  // namespace ie
