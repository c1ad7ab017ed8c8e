/*
 * Walks a folder tree and gathers the files whose names fit a set of shell masks, along with each
 * folder it entered. FilterMasks turns a filter word into masks, and ScanFolder takes folders from
 * a stack, lists each through ReadFolder and puts each file name to MaskTakes. Folder strings
 * carry a trailing "/" throughout, so names are appended to them directly. Failures to read raise
 * nothing: the entry or folder is left out and the walk goes on.
 */
#include "app/core/folderscan.h"

#include <algorithm>
#include <dirent.h>
#include <filesystem>
#include <fnmatch.h>
#include <set>
#include <sys/stat.h>
#include <utility>

#include "app/core/shelltext.h"
#include "job/jobtext.h"

namespace folio::app {
namespace {

struct TDirEntries {
    std::vector<std::string> Files, Folders;  // names
};

// Folder must end with "/", as the names are joined straight onto it for stat. One that cannot be
// opened gives empty lists.
TDirEntries ReadFolder(const std::string& folder) {
    TDirEntries out;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return out;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        // Links are followed: a linked file or folder counts as what it names.
        if (::stat((folder + name).c_str(), &st) != 0) continue;
        // Anything else, such as a socket or a pipe, is dropped.
        if (S_ISREG(st.st_mode)) out.Files.push_back(name);
        else if (S_ISDIR(st.st_mode)) out.Folders.push_back(name);
    }
    ::closedir(dir);
    // readdir promises no order, so sorting here is what makes the result repeatable.
    auto byName = [](const std::string& a, const std::string& b) { return LessNoCase(a, b); };
    std::stable_sort(out.Files.begin(), out.Files.end(), byName);
    std::stable_sort(out.Folders.begin(), out.Folders.end(), byName);
    return out;
}

}  // namespace

bool MaskTakes(const std::vector<std::string>& masks, const std::string& name) {
    // The empty test comes first because front() below needs a character.
    if (name.empty() || job::IsOwnFileName(name)) return false;
    // The shells' rule: a hidden file is taken only by a mask that names
    // its leading dot, so "*" leaves ".hidden.tif" where it is.
    if (masks.empty()) return name.front() != '.';
    for (const std::string& m : masks)
        if (::fnmatch(m.c_str(), name.c_str(), FNM_CASEFOLD | FNM_PERIOD) == 0) return true;
    return false;
}

TFolderScan ScanFolder(const std::string& root, const std::vector<std::string>& masks, bool subfolders) {
    TFolderScan scan;
    // Device and inode together identify a folder whatever path led to it; without this, a link to
    // a parent folder would keep the walk going round.
    std::set<std::pair<dev_t, ino_t>> seen;
    // Depth first with a stack of our own: folders nest as deep as the
    // file system allows.
    std::vector<std::string> pending{job::WithTrailingSlash(root)};
    while (!pending.empty()) {
        const std::string folder = std::move(pending.back());
        pending.pop_back();
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        if (!seen.insert({st.st_dev, st.st_ino}).second) continue;
        scan.Folders.push_back(folder);
        const TDirEntries entries = ReadFolder(folder);
        for (const std::string& f : entries.Files)
            if (MaskTakes(masks, f)) scan.Files.push_back(folder + f);
        // Pushed in reverse because the stack gives back the last one first: for "a" and "b", "b"
        // goes in before "a", so "a" and everything under it is searched before "b".
        if (subfolders)
            for (auto it = entries.Folders.rbegin(); it != entries.Folders.rend(); ++it)
                pending.push_back(folder + *it + "/");
    }
    return scan;
}

std::vector<std::string> FilterMasks(std::string_view filter) {
    // The filter word is matched exactly, letter case included, so "PDF" falls through to the
    // masks built at the end.
    if (filter == "all") return {"*.jpg", "*.jpe", "*.jpeg", "*.tiff", "*.tif", "*.png", "*.pdf", "*.bmp"};
    if (filter == "tiffpdf") return {"*.tiff", "*.tif", "*.pdf"};
    if (filter == "tif") return {"*.tiff", "*.tif"};
    if (filter == "pdf") return {"*.pdf"};
    if (filter == "jpg") return {"*.jpg", "*.jpe", "*.jpeg"};
    if (filter == "bmp") return {"*.bmp"};
    std::vector<std::string> masks;
    for (std::string_view ext : job::DocumentExtensions()) masks.push_back("*" + std::string(ext));
    return masks;
}

std::string FolderOf(std::string_view path) {
    // "/in/a.tif" gives "/in/", while "a.tif" gives an empty string, by which callers recognise a
    // bare name.
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string AbsolutePath(const std::string& path) {
    if (path.empty() || path.front() == '/') return path;
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(path, ec);
    // When the working folder cannot be determined, the path comes back as given, still relative.
    return ec ? path : p.string();
}

std::string LowerExtension(std::string_view path) { return LowerAscii(job::FileExtOf(path)); }

}  // namespace folio::app
