// Settings profiles as read: the bytes checked for being a profile and
// applied element by element to fresh settings. Whatever was applied must survive being written as a profile
// and read back (values that look like markup included).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/core/profiles.h"
#include "app/core/settingsstore.h"
#include "app/core/shelltext.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace folio::app;
    const std::string text = DecodeText(std::string_view(reinterpret_cast<const char*>(data), size));
    TShellSettings settings;
    TAnswerPrompter prompter;
    (void)ProfileProblem(text);
    ApplyProfileText(settings, text, prompter);
    // What the program writes is always a profile.
    if (!ProfileProblem(ProfileText(settings)).empty()) std::abort();
    TShellSettings back;
    TAnswerPrompter quiet;
    ApplyProfileText(back, ProfileText(settings), quiet);
    if (!quiet.Record().empty()) std::abort();
    for (std::string_view entry : SettingsEntries()) {
        if (entry == "saveinfolder.Text") continue;
        if (settings.EntryValue(entry) != back.EntryValue(entry)) std::abort();
    }
    return 0;
}
