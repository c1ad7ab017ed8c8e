// The output folders of a run, held open: every file is made, named, probed
// and removed through the folder it was checked to be, so that a folder
// swapped for a link (or for another folder) while the run goes on gets
// nothing of it.
#pragma once

#include <sys/types.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace folio::job {

// A page's output folder cannot be written into: the page fails, the run
// goes on.
class EOutputFolder : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TOutputHandles {
public:
    TOutputHandles() = default;
    ~TOutputHandles() { Close(); }
    TOutputHandles(const TOutputHandles&) = delete;
    TOutputHandles& operator=(const TOutputHandles&) = delete;

    // Opens folder (as its name reads, ending in "/"), which lies beneath
    // root, making what is missing: root as the system finds it by its name,
    // each folder under it relative to its parent without following a link.
    // A folder met before must still be the one it was then. Raises
    // EOutputFolder with the reason otherwise; EOutputFolder too for a
    // folder that is not beneath root as named ("..").
    void Open(const std::string& root, const std::string& folder);
    // Whether folder (ending in "/") was opened in this run.
    bool Holds(const std::string& folder) const;
    // path with its folder's part given as the held folder itself, so that
    // what is done by that name happens in that folder whatever its name
    // leads to now; path itself for a folder not held.
    std::string Through(const std::string& path) const;
    // Ends the run's hold on its folders.
    void Close();

private:
    struct THeld {
        int Fd = -1;
        dev_t Device = 0;
        ino_t Inode = 0;
    };
    void OpenRoot(const std::string& root);
    // Holds fd as folder, which this run made (made) or found.
    void Hold(const std::string& folder, int fd, bool made);

    mutable std::mutex fLock;
    std::map<std::string, THeld> fHeld;  // by the folder's name, ending in "/"
    // Handles of folders that went and were made again: a write handed the
    // old one may still be under way, and its number must not name another
    // folder meanwhile.
    std::vector<int> fRetired;
};

}  // namespace folio::job
