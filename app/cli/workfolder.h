// The private work folder of one running instance:
// $XDG_DATA_HOME/folioscale3/run-XXXXXX/ (mode 0700), locked while the
// instance lives so that no other one sweeps it. Folders of instances that
// ended without removing theirs (their lock is free) are removed when the
// next instance starts.
#pragma once

#include <string>

namespace folio::app {

// The folder that holds the instances' work folders.
std::string WorkFolderBase();

class TWorkFolder {
public:
    // Creates and locks a new work folder under base (WorkFolderBase() when
    // empty), removing stale ones. Raises ie::EIEException when it cannot.
    explicit TWorkFolder(const std::string& base = {});
    ~TWorkFolder();
    TWorkFolder(const TWorkFolder&) = delete;
    TWorkFolder& operator=(const TWorkFolder&) = delete;

    // The folder, ending in "/".
    const std::string& Path() const noexcept { return fPath; }

private:
    std::string fPath;
    int fLock = -1;  // the folder's own descriptor, holding its flock
};

// Removes the run-* folders under base whose lock is free; returns how many.
int RemoveStaleWorkFolders(const std::string& base);

}  // namespace folio::app
