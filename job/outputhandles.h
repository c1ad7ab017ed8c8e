// The output folders of a run, held open: every file is made, named, probed,
// opened and given its times through the folder it was checked to be, and
// never through a link under the file's own name, so that a folder or a file
// swapped for a link (or for another one) while the run goes on gets nothing
// of it. A run into thousands of folders holds only those it is using: the
// others are let go and opened again beneath their parent when the run comes
// back to them, and must then still be the folder they were.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include "image/buffer/iepartfile.h"
#include "job/jobfiles.h"

namespace folio::job {

// A page's output folder cannot be written into: the page fails, the run
// goes on.
class EOutputFolder : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TOutputHandles;

// An output file opened through its held folder without following a link
// under its name. Error is the errno when it could not be opened (ELOOP for
// a link). While it lives, Path() names the very file opened, and the log
// shows that name as the user's path.
class TOutputFile {
public:
    TOutputFile() = default;
    ~TOutputFile();
    TOutputFile(TOutputFile&& other) noexcept;
    TOutputFile& operator=(TOutputFile&&) = delete;
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;

    explicit operator bool() const noexcept { return fFd >= 0; }
    int Fd() const noexcept { return fFd; }
    int Error() const noexcept { return fError; }
    // The file as the system knows it (unknown unless a regular file).
    ie::TIEFileId Id() const noexcept { return fId; }
    // The name by which a routine that takes a name reaches this very file.
    std::string Path() const;

private:
    friend class TOutputHandles;
    const TOutputHandles* fOwner = nullptr;
    int fFd = -1;
    int fError = EBADF;
    ie::TIEFileId fId;
};

class TOutputHandles {
public:
    TOutputHandles() = default;
    ~TOutputHandles() { Close(); }
    TOutputHandles(const TOutputHandles&) = delete;
    TOutputHandles& operator=(const TOutputHandles&) = delete;

    // Opens folder (as its name reads, ending in "/"), which lies beneath
    // root, making what is missing: root as the system finds it by its name
    // (a root the run makes, as the folder its last mkdir made), each folder
    // under it relative to its parent without following a link. A folder met
    // before must still be the one it was then. Raises EOutputFolder with the
    // reason otherwise; EOutputFolder too for a folder that is not beneath
    // root as named ("..").
    void Open(const std::string& root, const std::string& folder);
    // Whether folder (ending in "/") was opened in this run.
    bool Holds(const std::string& folder) const;
    // path with its folder's part given as the held folder itself, so that
    // what is done by that name happens in that folder whatever its name
    // leads to now; path itself for a folder never opened; empty (a name
    // nothing has) for a folder that is no longer the one the run opened.
    // The handle stays open until the run opens other folders (see Pin).
    std::string Through(const std::string& path) const;
    // A name Through gives in a folder that is no longer the one the run
    // opened reads in the log as this.
    static constexpr std::string_view kReplacedFolder = "(a folder replaced during the run)";
    // Keeps the handle of path's folder open while it lives: a write on
    // another thread goes on by the name Through gave.
    std::shared_ptr<const void> Pin(const std::string& path) const;
    // The file path opened beneath its held folder with flags (O_NOFOLLOW
    // and O_CLOEXEC added).
    TOutputFile OpenFile(const std::string& path, int flags) const;
    // The regular file under path's name, not through a link; unknown when
    // there is none.
    ie::TIEFileId FileId(const std::string& path) const;
    // The file opened gets times, by its own handle; false when it cannot.
    bool SetFileTimes(const TOutputFile& file, const TFileTimes& times) const;
    // The held folder (ending in "/") gets times; false when it cannot.
    bool SetFolderTimes(const std::string& folder, const TFileTimes& times) const;
    // text with every name of a handle ("/proc/self/fd/7/a.jpg") written as
    // the user's path it stands for ("out/a.jpg").
    std::string Shown(std::string text) const;
    // Ends the run's hold on its folders.
    void Close();

private:
    struct THandle;
    struct TKnown {
        std::string Root;  // the root it was opened beneath ("" for a root)
        dev_t Device = 0;
        ino_t Inode = 0;
        std::shared_ptr<THandle> Open;  // null once let go
        std::uint64_t Used = 0;
    };
    friend class TOutputFile;
    friend struct THandle;

    void OpenRoot(const std::string& root);
    // Holds fd as folder (beneath root), which this run made (made) or
    // found.
    void Hold(const std::string& root, const std::string& folder, int fd, bool made);
    // The open handle of a folder opened before, opened again when it was
    // let go: null when it is no longer the folder it was.
    std::shared_ptr<THandle> Reopen(const std::string& folder) const;
    std::shared_ptr<THandle> Adopt(const std::string& folder, int fd) const;
    // Lets go of the least recently used handles beyond the run's bound.
    void Bound() const;
    void Register(int fd, const std::string& shown) const;
    void Unregister(int fd) const;

    mutable std::recursive_mutex fLock;
    mutable std::map<std::string, TKnown> fKnown;  // by the folder's name, ending in "/"
    // Roots the run made that another program swapped at once.
    std::set<std::string> fRefused;
    mutable std::uint64_t fClock = 0;
    mutable std::size_t fOpenCount = 0;
    // Names of the open handles as the user's paths, by descriptor.
    mutable std::mutex fShownLock;
    mutable std::map<int, std::string> fShown{{-1, std::string(kReplacedFolder)}};
};

}  // namespace folio::job
