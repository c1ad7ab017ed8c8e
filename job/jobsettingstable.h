// The one table of settings items: name, caption, parent, kind, choices,
// initial value and the persisted entry. The in-memory store starts from it;
// the shell builds its inspector from it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace folio::job {

enum class TSettingsItemKind : std::uint8_t {
    sikChoice,      // a drop-down list (ListOnly: only list entries)
    sikText,        // typed text (Password: shown as "*")
    sikCheck,       // "true" or "false" and a state
    sikTrack,       // an integer between TrackMin and TrackMax
    sikFont,        // a choice over the system's font names
    sikColour,      // "#RRGGBB"
    sikFileButton,  // a file name chosen with a "..." button
};
using enum TSettingsItemKind;

// The initial index of a choice item is the position of its initial text in
// its list unless the item states one of its own.
inline constexpr std::int32_t kIndexOfInitialText = -2;

struct TSettingsItemDef {
    std::string_view Name;
    std::string_view Caption;
    std::string_view Parent;  // a group ("Image Settings", ...) or another item
    TSettingsItemKind Kind = sikText;
    bool ListOnly = false;
    bool Password = false;
    std::span<const std::string_view> Choices;
    std::string_view Initial;  // the display text; check items "true"/"false"
    std::int32_t InitialIndex = kIndexOfInitialText;
    std::int32_t TrackMin = 0, TrackMax = 0;
    std::string_view StoredAs;  // entry of the persisted list
};

std::span<const TSettingsItemDef> SettingsItems();
// The item of that name (compared without regard to ASCII case), or null.
const TSettingsItemDef* FindSettingsItem(std::string_view name);
// A choice or font item: one whose text may be an entry of its list.
inline bool IsChoiceItem(const TSettingsItemDef& d) { return d.Kind == sikChoice || d.Kind == sikFont; }
// The position of text in the item's list, -1 when it is not there.
std::int32_t ChoiceIndex(const TSettingsItemDef& d, std::string_view text);

}  // namespace folio::job
