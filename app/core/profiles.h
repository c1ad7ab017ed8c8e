// Settings profiles: every persisted entry as one element on the fourth of
// five lines, UTF-8 with CR LF. "&", "<" and ">" in values are written as
// entities and read back, so a value cannot open or close an element.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/prompter.h"
#include "app/core/settingsstore.h"

namespace folio::app {

// The profile's text for the settings.
std::string ProfileText(const TShellSettings& settings);
// Writes a profile (beside the file, then renamed over it); readable by the
// owner only when it holds a PDF password. With tell, "Profile Saved to "
// and the file name follow. Raises EShellError when it cannot be written.
void SaveProfile(const TShellSettings& settings, const std::string& path, TPrompter* tell = nullptr);
// Why a text is no profile, empty when it is one: empty, not XML, without
// the <folioscale3> element, with an element opened and not closed
// ("line 1: the element imageformat.Text is not closed"), or with a value
// whose character reference names no character XML allows ("&#0;", a
// surrogate, past U+10FFFF). A profile that is refused changes no setting.
// Values are read as XML reads them: the predefined entities and numeric
// character references ("&#233;", "&#xE9;") are decoded.
std::string ProfileProblem(std::string_view text);
// Applies a profile's text element by element: entries not found are left
// alone, a value used otherwise than given is told (message and log), a
// value that cannot be read as its kind is kept among the settings' value
// faults (TShellSettings::ValueFaults) for the start to refuse, an element
// that names no setting among its unknown elements, the put-aside Save In
// folder is not applied.
void ApplyProfileText(TShellSettings& settings, const std::string& text, TPrompter& prompter);
// The command line's form: false when the file cannot be read or is no
// profile, with the file's name and the reason in refusal (said through
// the prompter when refusal is null).
bool LoadProfile(TShellSettings& settings, const std::string& path, TPrompter& prompter,
                 std::string* refusal = nullptr);
// The dialog's form: a file without "<folioscale3>" is refused with "This
// Template Need to be Updated", any other that is no profile with the
// reason; success ends with the unknown elements and value faults
// (ProfileFaultsText) when there are any, then "Profile Loaded from ",
// said after applied has run (the window shows the new values first).
bool OpenProfile(TShellSettings& settings, const std::string& path, TPrompter& prompter,
                 const std::function<void()>& applied = {});
// The value faults as one message, a heading and a line each, naming each
// element by the label the window shows; empty when there are none.
std::string ValueFaultsText(const TShellSettings& settings);
// What opening a profile found: the elements that name no setting, those
// given more than once with different values, then the value faults
// (ValueFaultsText); empty when there is nothing.
std::string ProfileFaultsText(const TShellSettings& settings);
// Why a run nobody starts by hand (unattended, or the window's autostart)
// refuses the profile at path: a line for each of those, by element and
// after the profile's name, then what to mend; empty when it may run.
std::vector<std::string> ProfileRefusal(const TShellSettings& settings, const std::string& path);

}  // namespace folio::app
