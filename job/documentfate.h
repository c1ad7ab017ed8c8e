// What a run did with one document over every row that lists it, and
// whether deleteoriginal may take the document afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace folio::job {

// A file as the run found it: another file put under its name (a new inode)
// or the same one written (size, times) no longer matches. The change time
// is set by every write and cannot be set back, as the modification time
// can.
struct TSourceIdentity {
    std::uint64_t Device = 0, Inode = 0;
    std::int64_t Size = 0;
    std::int64_t Modified = 0, Changed = 0;  // nanoseconds since 1970
    bool operator==(const TSourceIdentity&) const = default;
};
// None when path names no regular file now.
std::optional<TSourceIdentity> SourceIdentityOf(const std::string& path);
// A source's name held for its removal: the folder it lies in is opened
// once, and the check of the name and its removal both go through that
// handle, so that a folder swapped on the way (for a link, for another
// folder) cannot turn the removal onto another file of the same name.
class TSourceEntry {
public:
    explicit TSourceEntry(const std::string& path);
    ~TSourceEntry();
    TSourceEntry(const TSourceEntry&) = delete;
    TSourceEntry& operator=(const TSourceEntry&) = delete;
    // Empty when the name is the file the run read (as id), unchanged, and
    // not a symbolic link to it, which deleting the name would remove
    // instead of the file; otherwise why the file stays.
    std::string NotItself(const TSourceIdentity& id) const;
    // Removes the name once it is checked again; empty when it went, else
    // why it stays (Kept) or why removing it failed.
    struct TRemoval {
        std::string Kept, Failed;
    };
    TRemoval Remove(const TSourceIdentity& id) const;

private:
    int fFolder = -1;
    std::string fName;
};

struct TDocumentFate {
    std::string Name;               // the document's file name, as the log names it
    std::int32_t Has = 0;           // pages the document has; 0 while not known
    bool CountUnsure = false;       // its pages may go on past those counted
    bool Unreadable = false;        // a row of it could not be read at all
    bool Damaged = false;           // a page of it was decoded from damaged data
    bool Incomplete = false;        // a failure or a stop left a row of it short
    std::int32_t RowsLeft = 0;      // its rows the run has not finished
    bool Reached = false;           // the run began a row of it
    bool Decided = false;           // deleted or kept, and logged
    std::set<std::int32_t> Selected;  // page numbers its rows listed, within its end
    std::set<std::int32_t> Written;   // pages in an output that read back whole
    std::set<std::int32_t> PastEnd;   // page numbers its rows listed past its end
    std::string OutputFault;          // why an output of it does not count
    // The file when the run first opened it; Changed once it was found
    // another file or written since, or its pages counted otherwise.
    std::optional<TSourceIdentity> Identity;
    bool Changed = false;
};

// Empty when every page of the document is in a whole output of the run and
// nothing about it is in doubt; otherwise why the document stays, as its
// "kept" line gives it. stopped: the run was stopped.
std::string KeepReason(const TDocumentFate& doc, bool stopped);

// "5-9, 12": runs of consecutive page numbers in list order.
std::string PageRuns(const std::vector<std::int32_t>& pages);

}  // namespace folio::job
