// A job over in-memory settings and rows, with rows made from a path.
#pragma once

#include <filesystem>
#include <string>

#include "job/batchjob.h"
#include "job/jobmemorystore.h"

namespace folio::job::test {

struct JobFixture {
    TMemorySettings settings;
    TMemoryRows rows;
    TBatchJob job{settings, rows};

    // A row for the document at path (folder and name split at the last
    // "/"), its page count, range and search root.
    std::int32_t Add(const std::string& path, const std::string& pages, const std::string& range,
                     const std::string& root = {}) {
        TMemoryRows::Row r;
        const std::size_t slash = path.rfind('/');
        r[static_cast<std::size_t>(Col_Filename)] = path.substr(slash + 1);
        r[static_cast<std::size_t>(Col_filepath)] = path.substr(0, slash + 1);
        r[static_cast<std::size_t>(Col_NoOfPages)] = pages;
        r[static_cast<std::size_t>(Col_pagerange)] = range;
        r[static_cast<std::size_t>(Col_ActualPath)] = root;
        return rows.AddRow(r);
    }
};

// A fresh folder under the system's temporary folder, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "jobtest-XXXXXX").string();
        fPath = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempFolder() {
        std::error_code ec;  // best effort: a leftover test folder harms nothing
        std::filesystem::remove_all(fPath, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return fPath; }

private:
    std::string fPath;
};

}  // namespace folio::job::test
