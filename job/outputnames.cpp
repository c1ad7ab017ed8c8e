// Output file names: single-page templates, one-file names with their page
// range text, merged names and the extension rule of each output mode, and
// the names that keep a run's outputs from replacing each other or the
// documents of the list.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <random>

#include "job/batchjob.h"
#include "job/jobdates.h"
#include "job/jobfiles.h"
#include "job/jobtext.h"
#include "job/pagerange.h"

namespace folio::job {
namespace {

std::string AbsoluteKey(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(path, ec);
    return (ec ? std::filesystem::path(path) : p).lexically_normal().string();
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> FileIdentity(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return std::pair<std::uint64_t, std::uint64_t>(st.st_dev, st.st_ino);
}

// The absolute key in lower case: where a folder folds case, so may the
// folders above it have been spelled.
std::string FoldedKey(const std::string& path) { return LowerAscii(AbsoluteKey(path)); }

std::int64_t Nanoseconds(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(t.tv_nsec);
}

// The clock the kernel stamps files with: a file made after a reading of it
// never has an earlier change time.
std::int64_t CoarseNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return Nanoseconds(now);
}

// The folder part of path, "" or ending in "/".
std::string FolderPartOf(const std::string& path) { return path.substr(0, path.size() - FileNameOf(path).size()); }

bool ContainsLowered(std::span<const std::string_view> list, std::string_view ext) {
    const std::string low = LowerAscii(ext);
    for (std::string_view e : list)
        if (e == low) return true;
    return false;
}

}  // namespace

namespace {

// What keeps text, as part of a file name, from staying in its folder:
// quoted names the text in the answer.
std::string NamePartProblem(const std::string& quoted, const std::string& t) {
    if (t.find_first_of("/\\") != std::string::npos)
        return quoted + " holds a folder separator: give a file name, the file goes into the Save In folder";
    if (t.find_first_not_of('.') == std::string::npos && !t.empty()) return quoted + " names a folder, not a file";
    return {};
}

}  // namespace

std::string MergedNameProblem(std::string_view name) {
    const std::string t = Trim(name);
    const std::string quoted = "the merged file name \"" + t + "\"";
    if (std::string p = NamePartProblem(quoted, t); !p.empty()) return p;
    if (!t.empty() && t.find_last_of('.') == 0) return quoted + " has nothing before its extension";
    return {};
}

std::string NameSettingsProblem(const TJobSettings& settings, const TOutputMode& mode, std::string_view* item) {
    auto setting = [&](std::string_view name) {
        return std::pair<std::string, std::string>(std::string(name) + " \"" + Trim(settings.Text(name)) + "\"",
                                                   Trim(settings.Text(name)));
    };
    auto problemOf = [&](std::string_view name, std::string problem) {
        if (item != nullptr && !problem.empty()) *item = name;
        return problem;
    };
    if (mode.Group == ogSinglePages) {
        const auto [quoted, t] = setting("singlepagetiffnameformat");
        // The name would be the extension alone: a hidden file.
        if (t.empty())
            return problemOf("singlepagetiffnameformat",
                             quoted + " is empty: the name of every page would be its extension alone");
        if (std::string p = NamePartProblem(quoted, t); !p.empty()) return problemOf("singlepagetiffnameformat", p);
    }
    // The prefix names a TIFF output whose name is taken; the suffix goes
    // into one-file and one-row merged names.
    if (mode.Format == ofTIFF)
        if (std::string p = NamePartProblem(setting("taggedprefix").first, setting("taggedprefix").second); !p.empty())
            return problemOf("taggedprefix", p);
    if (mode.Group == ogOneToOne || mode.Group == ogText || mode.Group == ogMerge)
        if (std::string p = NamePartProblem(setting("taggedsuffix").first, setting("taggedsuffix").second); !p.empty())
            return problemOf("taggedsuffix", p);
    if (mode.Group == ogMerge)
        return problemOf("multitifffilename", MergedNameProblem(settings.Text("multitifffilename")));
    return {};
}

std::string TBatchJob::lastfoldername(std::int32_t row) const {
    const std::string s = fRows.Cell(row, Col_filepath);
    if (s.size() < 2) return {};
    const std::size_t end = s.size() - 1;  // the trailing "/" is never part of it
    const std::size_t slash = s.rfind('/', end - 1);
    return slash == std::string::npos ? s.substr(0, end) : s.substr(slash + 1, end - slash - 1);
}

std::string TBatchJob::zeropad(std::string_view digits) const {
    const std::int64_t width = std::min(Values().ZeroPadding, kMaxZeroPadding);
    const std::int64_t n = width - static_cast<std::int64_t>(digits.size());
    return n > 0 ? std::string(static_cast<std::size_t>(n), '0') : std::string();
}

std::string TBatchJob::zeropad(std::int64_t n) const { return zeropad(std::to_string(n)); }

std::string TBatchJob::filenamenoext(std::string_view path) {
    const std::string name = FileNameOf(path);
    return name.substr(0, name.size() - FileExtOf(name).size());
}

std::string TBatchJob::documentstem(std::string_view path) {
    std::string stem = filenamenoext(path);
    if (stem == "." || stem == "..") stem = "_";
    return stem;
}

void TBatchJob::tellstem(std::int32_t row) {
    const std::string name = fRows.Cell(row, Col_Filename);
    const std::string stem = filenamenoext(name);
    if (stem != documentstem(name) && fToldStems.insert(row).second)
        AddLog(name + ": its name without extension, \"" + stem + "\", would name a folder: \"" + documentstem(name) +
               "\" is written instead");
}

std::string TBatchJob::outputpath(const std::string& folder, const std::string& name) const {
    const std::string savein = Trim(fSettings.Text("savein"));
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        throw EJobError("the output name \"" + name + "\" is no file name: nothing is written under it");
    // A folder the run opened and checked is written through its handle.
    if (fHandles.Holds(WithTrailingSlash(folder))) return WithTrailingSlash(folder) + name;
    throw EJobError("the output " + WithTrailingSlash(folder) + name + " would lie outside the Save In folder " +
                    savein + ": nothing is written there");
}

std::string TBatchJob::pagerangeforname(std::string_view range) const {
    if (!range.empty() && range.back() == ',') range.remove_suffix(1);
    // A bound that is not a number is kept as written, unpadded.
    auto padded = [this](std::string_view bound) {
        if (auto v = ParseInt(bound)) return zeropad(*v) + std::to_string(*v);
        return std::string(bound);
    };
    std::string out;
    for (const std::string& item : SplitRangeItems(range)) {
        if (!out.empty()) out.push_back(' ');
        const std::size_t dash = item.find('-');
        if (dash == std::string::npos) {
            if (auto v = ParseInt(item)) out += zeropad(*v);
            out += item;
        } else {
            out += padded(std::string_view(item).substr(0, dash));
            out.push_back('-');
            out += padded(std::string_view(item).substr(dash + 1, 10));
        }
    }
    return out;
}

std::string TBatchJob::singlepagefilename(std::string_view fileName, std::string_view ext, std::int32_t pageNo,
                                          std::int32_t row, std::string_view exifDateTimeOriginal) const {
    const std::int32_t total = ParseIntOrRaise(fRows.Cell(row, Col_NoOfPages));
    const std::string base = documentstem(fileName);
    if (total < 2) return base + std::string(ext);
    std::string name = Trim(fSettings.Text("singlepagetiffnameformat")) + std::string(ext);
    name = ReplaceAllNoCase(name, "{filenamenoext}", base);
    name = ReplaceAllNoCase(name, "{filename}", base);
    name = ReplaceAllNoCase(name, "{pageno}", zeropad(pageNo) + std::to_string(pageNo));
    name = ReplaceAllNoCase(name, "{totalpages}", zeropad(total) + std::to_string(total));
    name = ReplaceAllNoCase(name, "{subfolder}", lastfoldername(row));
    static constexpr std::pair<const char*, const char*> kDateParts[] = {
        {"{YYYY}", "%Y"}, {"{YYY}", "%Y"},  {"{YY}", "%y"},  {"{MMMM}", "%B"}, {"{MMM}", "%b"},
        {"{MM}", "%m"},   {"{DDDD}", "%A"}, {"{DDD}", "%a"}, {"{DD}", "%d"}};
    // The date and the user's time locale are read only for a name that
    // shows the date: loading the locale costs more than the rest of a
    // single page's name.
    std::optional<std::tm> date;
    std::optional<TTimeLocale> locale;
    for (const auto& [placeholder, pattern] : kDateParts) {
        if (LowerAscii(name).find(LowerAscii(placeholder)) == std::string::npos) continue;
        if (!date) {
            const std::optional<std::tm> exif = ExifDate(exifDateTimeOriginal);
            date = exif ? *exif : FileDate(SourcePath(row));
            locale.emplace();
        }
        name = ReplaceAllNoCase(name, placeholder, locale->Format(pattern, *date));
    }
    return name;
}

std::string TBatchJob::onefilename(std::int32_t row, const std::vector<std::string>& pageList,
                                   std::string_view ext) const {
    const std::string range = fRows.Cell(row, Col_pagerange);
    const std::int32_t total = ParseIntOrRaise(fRows.Cell(row, Col_NoOfPages));
    const std::int64_t count = static_cast<std::int64_t>(pageList.size());
    const std::string base = documentstem(fRows.Cell(row, Col_Filename)) + Trim(fSettings.Text("taggedsuffix"));
    if (total == 1 && count == 1) return base + std::string(ext);
    if (total > 1 && count == 1) {
        const std::string page = Trim(pageList.front());
        return base + " " + fSettings.Text("Pagetextname") + " " + zeropad(page) + page + std::string(ext);
    }
    if (total != count || range.find(',') != std::string::npos)
        return base + " " + fSettings.Text("Pagestextname") + " " + pagerangeforname(range) + std::string(ext);
    return base + std::string(ext);
}

std::string TBatchJob::onefiletiffname(std::int32_t row, const std::vector<std::string>& pageList) const {
    return onefilename(row, pageList, ".tif");
}

std::string TBatchJob::onefilepdfname(std::int32_t row, const std::vector<std::string>& pageList) const {
    return onefilename(row, pageList, ".pdf");
}

std::string TBatchJob::extensionstep(std::string name, std::string_view sourceExt,
                                     std::span<const std::string_view> keep, std::string_view fallbackItem) const {
    if (fSettings.Checked("useorgfileext")) {
        if (ContainsLowered(keep, sourceExt)) name = ChangeFileExt(name, sourceExt);
    } else if (!fallbackItem.empty()) {
        name = ChangeFileExt(name, fSettings.Text(fallbackItem));
    }
    return name;
}

std::string TBatchJob::mergedname(const TOutputFormatNames& format) {
    if (fMergedName) return *fMergedName;
    // Made from the first row, so rows whose extensions are spelled
    // differently still write into one merged file.
    std::string name;
    if (fRows.RowCount() > 1) {
        name = ReplaceAllNoCase(fSettings.Text("multitifffilename"), "{orgfirstfilename}", firstname);
        name = Trim(ReplaceAllNoCase(name, "{orglastfilename}", lastname));
        // A format without an extension item keeps its own extension.
        if (name.empty())
            name = "merged" + std::string(format.Ext);
        else if (format.ExtItem.empty())
            name = ChangeFileExt(name, format.Ext);
    } else {
        name =
            documentstem(fRows.Cell(0, Col_Filename)) + Trim(fSettings.Text("taggedsuffix")) + std::string(format.Ext);
    }
    const std::string sourceExt = FileExtOf(fRows.Cell(0, Col_Filename));
    name = extensionstep(name, sourceExt, format.SourceExts, format.ExtItem);
    fMergedName = name;
    return name;
}

std::int64_t TBatchJob::RunClock() { return CoarseNow(); }

void TBatchJob::notelistdocuments() {
    fRunStart = fGivenStart.value_or(CoarseNow());
    fFolders.clear();
    fWrittenFiles.clear();
    fWrittenFolded.clear();
    fListDocuments.clear();
    fListDocumentsFolded.clear();
    // The run's own inputs as they are now: a file moved under one of their
    // names later is no input, and one of them renamed still is.
    fRunInputs.clear();
    for (const auto& [path, role] : runinputs)
        if (const auto id = FileIdentity(path)) fRunInputs.emplace(*id, role);
    fDocumentOf.assign(static_cast<std::size_t>(fRows.RowCount()), -1);
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::int32_t> firstRow;
    for (std::int32_t r = 0; r < fRows.RowCount(); ++r)
        if (const auto id = FileIdentity(SourcePath(r))) {
            fListDocuments.insert(*id);
            fListDocumentsFolded.insert(FoldedKey(SourcePath(r)));
            fDocumentOf[static_cast<std::size_t>(r)] = firstRow.emplace(*id, r).first->second;
        }
}

std::int32_t TBatchJob::documentof(std::int32_t row) const {
    return row >= 0 && static_cast<std::size_t>(row) < fDocumentOf.size() ? fDocumentOf[static_cast<std::size_t>(row)]
                                                                          : -1;
}

void TBatchJob::forgetlistdocument(const std::string& path) {
    if (const auto id = FileIdentity(path)) fListDocuments.erase(*id);
    fListDocumentsFolded.erase(FoldedKey(path));
}

void TBatchJob::notewritten(const std::string& path) {
    fWrittenFiles.insert(AbsoluteKey(path));
    fWrittenFolded.insert(FoldedKey(path));
}

TBatchJob::TFolderTraits TBatchJob::foldertraits(const std::string& folder) const {
    const std::string key = AbsoluteKey(folder.empty() ? std::string(".") : folder);
    if (const auto it = fFolders.find(key); it != fFolders.end()) return it->second;
    // A probe file in lower case, looked up under its upper-case spelling,
    // tells whether the folder's file system folds case; its change time
    // against the clock tells how far behind the file system's stamps lag
    // (a coarse or a distant clock), so that no file made after the start
    // reads as older.
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz";
    std::random_device random;
    // Probed through the folder the run holds, under its name as the
    // run's paths spell it.
    const std::string dir = Through(WithTrailingSlash(folder.empty() ? std::string(".") : folder));
    for (int attempt = 0; attempt < 20; ++attempt) {
        std::string name(ie::kIEPartPrefix);
        for (std::size_t i = 0; i < ie::kIEPartRandomChars; ++i) name.push_back(kLetters[random() % 26]);
        name += ie::kIEPartSuffix;
        const std::int64_t before = CoarseNow();
        const int fd = ::open((dir + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST || errno == EINTR) continue;
            break;
        }
        struct stat made {};
        const bool stamped = ::fstat(fd, &made) == 0;
        ::close(fd);
        std::string upper = name;
        for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        struct stat other {};
        TFolderTraits traits;
        traits.FoldsCase = ::lstat((dir + upper).c_str(), &other) == 0;
        ::unlink((dir + name).c_str());
        std::int64_t lag = stamped ? std::min<std::int64_t>(Nanoseconds(made.st_ctim) - before, 0) : 0;
        // Stamps in whole hundredths or seconds (FAT, exFAT) are cut down
        // by up to two seconds.
        if (!stamped || made.st_ctim.tv_nsec % 10'000'000 == 0) lag -= 2'000'000'000;
        traits.NewSince = fRunStart + lag;
        return fFolders.emplace(key, traits).first->second;
    }
    // A folder that cannot be probed (not made yet, full) is asked again
    // next time; meanwhile it is taken to fold case, which at worst gives
    // an output a " (n)" name it did not need.
    return TFolderTraits{true, fRunStart};
}

std::string TBatchJob::namekey(const std::string& path) const {
    return foldertraits(FolderPartOf(path)).FoldsCase ? FoldedKey(path) : AbsoluteKey(path);
}

bool TBatchJob::samefilename(const std::string& claimed, const std::string& path) const {
    return namekey(claimed) == namekey(path);
}

TBatchJob::TTaken TBatchJob::takenwhy(const std::string& path, bool keepEarlier) const {
    const TFolderTraits folder = foldertraits(FolderPartOf(path));
    const bool folds = folder.FoldsCase;
    // A document of the list is known by its file, whatever path names it
    // (a link, another spelling of the folder or, where case is folded, of
    // the name).
    const std::string through = Through(path);
    const auto id = FileIdentity(through);
    // A file the run reads besides its documents is never an output's.
    if (id && fRunInputs.count(*id) != 0) return TTaken::Input;
    if ((id && fListDocuments.count(*id) != 0) || (folds && fListDocumentsFolded.count(FoldedKey(path)) != 0))
        return TTaken::Document;
    if (fWrittenFiles.count(AbsoluteKey(path)) != 0 || (folds && fWrittenFolded.count(FoldedKey(path)) != 0))
        return TTaken::Written;
    // A folder in the way is no earlier output: the save fails and says so.
    struct stat st {};
    if (::lstat(through.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return TTaken::Free;
    if (Nanoseconds(st.st_ctim) >= folder.NewSince) return TTaken::Meanwhile;
    return keepEarlier ? TTaken::Earlier : TTaken::Free;
}

std::string TBatchJob::claimoutput(const std::string& path, std::string& note) const {
    // The TIFF modes never replace a file from before the run, as their
    // prefix setting promises; the others do, except while sources are
    // deleted: a run that takes the sources must not take an earlier
    // output of them too.
    const bool tiffMode = OutputMode().Format == ofTIFF;
    const bool keepEarlier = tiffMode || dodeleteall;
    auto taken = [&](const std::string& p) { return takenwhy(p, keepEarlier) != TTaken::Free; };
    note.clear();
    // The system cuts a name at a NUL byte, so that every "name (n).ext"
    // would name the same file: the save refuses it (commitoutput).
    if (path.find('\0') != std::string::npos) return path;
    const TTaken why = takenwhy(path, keepEarlier);
    if (why == TTaken::Free) return path;
    const std::string name = FileNameOf(path);
    const std::string folder = FolderPartOf(path);
    note = name + TakenText(why, path);
    std::string stem = path.substr(0, path.size() - FileExtOf(name).size());
    std::string ext = FileExtOf(name);
    if (why == TTaken::Earlier && tiffMode) {
        // A prefix with a folder in it would put the file elsewhere.
        std::string prefix = fSettings.Text("taggedprefix");
        if (Trim(prefix).empty() || prefix.find('/') != std::string::npos) prefix = "new_";
        const std::string prefixed = folder + prefix + name;
        if (!taken(prefixed)) return prefixed;
        stem = prefixed.substr(0, prefixed.size() - ext.size());
    }
    for (std::int64_t n = 2;; ++n) {
        std::string candidate = stem + " (" + std::to_string(n) + ")" + ext;
        if (!taken(candidate)) return candidate;
    }
}

std::string TBatchJob::inputrole(const std::string& path) const {
    const auto id = FileIdentity(path);
    const auto it = id ? fRunInputs.find(*id) : fRunInputs.end();
    return it != fRunInputs.end() ? it->second : std::string();
}

std::string TBatchJob::TakenText(TTaken why, const std::string& path) const {
    switch (why) {
        case TTaken::Input: {
            // The file under the output's name in its held folder; a link
            // there to an input is told as what it leads to.
            const ie::TIEFileId id = fHandles.FileId(path);
            const auto it = id.Known() ? fRunInputs.find({id.Device, id.Inode}) : fRunInputs.end();
            return it != fRunInputs.end() ? " is this run's " + it->second : " leads to a file this run reads";
        }
        case TTaken::Document: return " is a document of this run's list";
        case TTaken::Written: return " was written earlier in this run";
        case TTaken::Meanwhile: return " was made by another program meanwhile";
        case TTaken::Earlier: return " existed before this run";
        case TTaken::Free: break;
    }
    return {};
}

std::string TBatchJob::outputfilename(std::int32_t row, const std::vector<std::string>& pageList, std::int32_t pageNo,
                                      std::string_view exifDateTimeOriginal) {
    const TOutputMode mode = OutputMode();
    const std::string source = fRows.Cell(row, Col_Filename);
    const std::string sourceExt = FileExtOf(source);
    tellstem(row);
    const TOutputFormatNames& format = OutputFormatNames(mode.Format);
    auto named = [&](std::string name) {
        return extensionstep(std::move(name), sourceExt, format.SourceExts, format.ExtItem);
    };
    switch (mode.Group) {
        case ogMerge: return mergedname(format);
        case ogOneToOne:
        case ogText: return named(onefilename(row, pageList, format.Ext));
        case ogSinglePages: return named(singlepagefilename(source, format.Ext, pageNo, row, exifDateTimeOriginal));
        case ogNone: break;
    }
    return {};
}

}  // namespace folio::job
