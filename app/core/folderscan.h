// The folder search behind Load Folders, drops and command-line masks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "job/jobfiles.h"

namespace folio::app {

struct TFolderScan {
    std::vector<std::string> Files;    // full paths, in the order found
    std::vector<std::string> Folders;  // every folder entered, with a trailing "/"
};

// Searches root: a folder's regular files whose names match one of masks
// (shell patterns, letter case ignored, a leading dot matched only by a dot
// of the mask; no masks match every file not hidden; the program's own part
// and probe files never match), in name
// order with letter case ignored, then its sub-folders in the same order
// when subfolders is set. A folder reached again through links is searched
// once; unreadable folders are passed over.
TFolderScan ScanFolder(const std::string& root, const std::vector<std::string>& masks, bool subfolders);
// The search's rule for one name: whether masks take it. Whatever tells of
// names in a searched folder asks this, so a name the search leaves alone
// is never reported either.
bool MaskTakes(const std::vector<std::string>& masks, const std::string& name);

// The masks of a Load Folders filter: "all", "tiffpdf", "tif", "pdf", "jpg",
// "bmp"; any other text gives the search's own masks (all document types).
std::vector<std::string> FilterMasks(std::string_view filter);

// The file-name and folder parts of a path; the folder keeps its "/".
using job::FileNameOf;
std::string FolderOf(std::string_view path);
// The path made absolute against the working folder (not resolved through
// links); empty stays empty.
std::string AbsolutePath(const std::string& path);
// The extension with its ".", lower-cased; empty when there is none.
std::string LowerExtension(std::string_view path);

}  // namespace folio::app
