// Output folders: the Save In folder, "[source folder]", the rebuilt
// sub-folder tree and the per-document sub-folder of the extract modes.
#include "job/batchjob.h"
#include "job/jobfiles.h"
#include "job/jobtext.h"

namespace folio::job {
namespace {

constexpr std::string_view kSourceFolder = "[source folder]";

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && LowerAscii(text.substr(0, prefix.size())) == LowerAscii(prefix);
}

}  // namespace

std::string TBatchJob::saveinfolder() const {
    // Trimmed as the Save In check trims it: a pasted " /dest" is /dest.
    std::string savein = Trim(fSettings.Text("savein"));
    // An empty Save In names no folder: joined to the page's name it would
    // put every output at the filesystem's root.
    if (savein.empty()) throw EJobError("The Save In Folder does not Exist: Save In is empty");
    return savein;
}

void TBatchJob::keepstructuresetup(const std::vector<std::string>& folderlinks,
                                   const std::vector<std::string>& temporglist) {
    const std::string savein = Trim(fSettings.Text("savein"));
    // No tree is built under an empty Save In; the run refuses it.
    if (savein.empty() || !fSettings.Checked("keep_structure") || savein == kSourceFolder ||
        fSettings.Checked("savetoorginalfolder"))
        return;
    const std::string root = CollapseSlashes(WithTrailingSlash(savein));
    for (std::size_t i = 0; i < folderlinks.size(); ++i) {
        const std::string folder = CollapseSlashes(ReplaceAllNoCase(folderlinks[i], "{save||in}", savein));
        if (folder.empty()) continue;
        try {
            fHandles.Open(root, WithTrailingSlash(folder));
        } catch (const EOutputFolder&) {
            // The tree is made ahead of the pages only; a page into a folder
            // that cannot be made fails then, with the reason.
            continue;
        }
        if (i < temporglist.size())
            if (const auto times = ReadFileTimes(temporglist[i]))
                fHandles.SetFolderTimes(WithTrailingSlash(folder), *times);
    }
}

std::string TBatchJob::PageOutputPath(std::int32_t row, const std::vector<std::string>& pageList, std::int32_t pageNo) {
    const std::string folder = outputfolder(row);
    return outputpath(folder, outputfilename(row, pageList, pageNo));
}

std::string TBatchJob::outputroot(std::int32_t row) const {
    return CollapseSlashes(WithTrailingSlash(
        ReplaceAllNoCase(WithTrailingSlash(saveinfolder()), kSourceFolder, fRows.Cell(row, Col_filepath))));
}

std::string TBatchJob::outputfolder(std::int32_t row) {
    const std::string savein = saveinfolder();
    const std::string filepath = fRows.Cell(row, Col_filepath);
    // Saving beside the sources keeps their tree already: rebuilding it
    // under the source folder would nest it a second time.
    const bool keep = fSettings.Checked("keep_structure") && Trim(savein) != kSourceFolder;
    const bool retain = fSettings.Checked("retainorgdatetime");
    std::string folder;
    std::optional<TFileTimes> folderTimes;
    if (keep) {
        // The search root is replaced only where it leads the document's
        // folder; a row without one (from a list file) goes to Save In.
        const std::string actual = fRows.Cell(row, Col_ActualPath);
        folder = !actual.empty() && StartsWithNoCase(filepath, actual)
                     ? WithTrailingSlash(savein) + filepath.substr(actual.size())
                     : savein;
        folder = WithTrailingSlash(folder);
        folderTimes = ReadFileTimes(filepath);
    } else {
        folder = WithTrailingSlash(savein);
    }
    folder = CollapseSlashes(WithTrailingSlash(ReplaceAllNoCase(folder, kSourceFolder, filepath)));
    const std::string root = outputroot(row);
    fHandles.Open(root, folder);
    if (retain && keep && folderTimes) fHandles.SetFolderTimes(folder, *folderTimes);
    if (OutputMode().Extracts && fSettings.Checked("extracttoownfolder")) {
        tellstem(row);
        folder += documentstem(fRows.Cell(row, Col_Filename)) + "/";
        fHandles.Open(root, folder);
        if (retain)
            if (const auto times = ReadFileTimes(SourcePath(row))) fHandles.SetFolderTimes(folder, *times);
    }
    return folder;
}

}  // namespace folio::job
