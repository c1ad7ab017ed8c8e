// The settings saved between runs: one key per persisted entry in an INI
// file ($XDG_CONFIG_HOME/folioscale3/folioscale3.conf). PDF passwords are
// never written there; they live for the session only.
#pragma once

#include <string>

#include "app/core/prompter.h"
#include "app/core/settingsstore.h"

namespace folio::app {

class TAutoSaveStore {
public:
    // The user's store.
    TAutoSaveStore();
    // A store in the given file (tests, probes).
    explicit TAutoSaveStore(std::string fileName);

    const std::string& FileName() const noexcept { return fFileName; }
    // Writes every entry but the passwords. Raises EShellError when the file
    // cannot be written, and before anything is written when it is
    // read-only (ReplaceProblem).
    void Save(const TShellSettings& settings) const;
    // Reads every entry back when the store exists (false when it does
    // not): a missing value reads as empty text. Values that cannot be
    // applied go to tell when one is given.
    bool Load(TShellSettings& settings, TPrompter* tell = nullptr) const;

private:
    std::string fFileName;
};

}  // namespace folio::app
