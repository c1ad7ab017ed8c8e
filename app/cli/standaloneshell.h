// The unattended run's shell until the window's core store is linked: the
// settings and rows in memory, profiles read element by element, folder
// searches and list files added as the document list adds them.
#pragma once

#include "app/cli/unattended.h"
#include "job/jobmemorystore.h"

namespace folio::app {

class TStandaloneShell : public TUnattendedShell {
public:
    folio::job::TJobSettings& Settings() override { return fSettings; }
    folio::job::TJobRows& Rows() override { return fRows; }
    void LoadSavedSettings() override {}
    bool LoadProfile(const std::string& path, std::string& reason) override;
    int AddFolderSearch(const std::string& folder, const std::string& mask, bool recursive) override;
    int AddFilesFromList(const std::string& path) override;

private:
    void AddFile(const std::string& file, const std::string& root, const std::string& range = {});
    folio::job::TMemorySettings fSettings;
    folio::job::TMemoryRows fRows;
};

}  // namespace folio::app
