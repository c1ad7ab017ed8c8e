// Settings profiles: every persisted entry as one element on the fourth of
// five lines, UTF-8 with CR LF. "&", "<" and ">" in values are written as
// entities and read back, so a value cannot open or close an element.
#pragma once

#include <functional>
#include <string>

#include "app/core/prompter.h"
#include "app/core/settingsstore.h"

namespace folio::app {

// The profile's text for the settings.
std::string ProfileText(const TShellSettings& settings);
// Writes a profile (beside the file, then renamed over it); readable by the
// owner only when it holds a PDF password. With tell, "Profile Saved to "
// and the file name follow. Raises EShellError when it cannot be written.
void SaveProfile(const TShellSettings& settings, const std::string& path, TPrompter* tell = nullptr);
// Applies a profile's text element by element, as the command line does:
// entries not found are left alone, an index that is not a number is
// skipped with a message, the put-aside Save In folder is not applied.
void ApplyProfileText(TShellSettings& settings, const std::string& text, TPrompter& prompter);
// The command line's form: false (with a message) when the file cannot be
// read.
bool LoadProfile(TShellSettings& settings, const std::string& path, TPrompter& prompter);
// The dialog's form: a file without "<folioscale3>" is refused with "This
// Template Need to be Updated"; success ends with "Profile Loaded from ",
// said after applied has run (the window shows the new values first).
bool OpenProfile(TShellSettings& settings, const std::string& path, TPrompter& prompter,
                 const std::function<void()>& applied = {});

}  // namespace folio::app
