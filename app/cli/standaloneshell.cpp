/*
 * Turns a profile, folder searches and list files into settings and document rows held in memory.
 * LoadProfile writes only to fSettings, while AddFolderSearch and AddFilesFromList gather paths
 * and pass each to AddFile, which alone appends to fRows. Neither side reads the other's state
 * here, so profile and documents may be loaded in either order. AddFile opens PDF and TIFF files
 * just to fill the page count and tiled columns, and adds a row even when that fails.
 */
#include "app/cli/standaloneshell.h"

#include <fnmatch.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "image/buffer/iestream.h"
#include "image/io/ietagshandler.h"
#include "image/io/ietifftags.h"
#include "image/tiff/ietiffpages.h"
#include "job/jobfiles.h"
#include "job/jobsettingstable.h"
#include "job/jobtext.h"
#include "platform/pdf/vendorpdf.h"

namespace folio::app {
namespace {

namespace fs = std::filesystem;
using namespace folio::job;

// Profiles are a few kilobytes; a bigger file is no profile.
constexpr std::uintmax_t kMaxProfileBytes = 1 << 20;

}  // namespace

// Walks the settings table rather than the file, so elements no setting has are ignored and a
// setting whose element is absent or unclosed keeps its value.
bool TStandaloneShell::LoadProfile(const std::string& path, std::string& reason) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec || size > kMaxProfileBytes) {
        reason = ec ? ec.message() : "larger than a profile can be";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        reason = "cannot be opened";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    for (const TSettingsItemDef& def : SettingsItems()) {
        if (def.StoredAs.empty() || def.Name == "saveinfolder") continue;
        const std::string open = "<" + std::string(def.StoredAs) + ">", close = "</" + std::string(def.StoredAs) + ">";
        const std::size_t a = all.find(open);
        if (a == std::string::npos) continue;
        // Searching from the end of the opening tag keeps the length below from underflowing: with
        // an 8-character tag at 10 and the closing tag at 21, the value is the 3 characters from
        // 18.
        const std::size_t b = all.find(close, a + open.size());
        if (b == std::string::npos) continue;
        const std::string value = all.substr(a + open.size(), b - a - open.size());
        // Takes what follows the first dot, so "X.ItemIndex" gives "ItemIndex"; without a dot,
        // npos + 1 wraps to 0 and the whole name is kept.
        const std::string property(def.StoredAs.substr(def.StoredAs.find('.') + 1));
        if (def.Kind == sikCheck) {
            fSettings.SetChecked(def.Name, value == "cbChecked");
        } else if (property == "ItemIndex") {
            const auto index = ParseInt(value);
            if (!index) {
                reason = std::string(def.StoredAs) + " is not a number";
                return false;
            }
            // A number outside the choices, such as -1, leaves the setting as it was; only text
            // that is no number refuses the profile.
            if (*index >= 0 && static_cast<std::size_t>(*index) < def.Choices.size())
                fSettings.SetText(def.Name, std::string(def.Choices[static_cast<std::size_t>(*index)]));
        } else {
            fSettings.SetText(def.Name, value);
        }
    }
    return true;
}

void TStandaloneShell::AddFile(const std::string& file, const std::string& root, const std::string& range) {
    const std::string path = fs::absolute(file).lexically_normal().string();
    TMemoryRows::Row r;
    auto set = [&r](TColumn c, const std::string& v) { r[static_cast<std::size_t>(c)] = v; };
    set(Col_Filename, FileNameOf(path));
    set(Col_filepath, path.substr(0, path.size() - FileNameOf(path).size()));
    // Rows from a list file come with no root, so this column is left unset for them.
    if (!root.empty()) set(Col_ActualPath, WithTrailingSlash(fs::absolute(root).lexically_normal().string()));
    set(Col_pagerange, range);
    std::string count = "0", tiled = "false";
    const std::string ext = LowerAscii(FileExtOf(path));
    try {
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) {
            // The job reports it when it reaches the row.
        } else if (ext == ".pdf") {
            folio::pdf::TVendorPDF pdf;
            if (pdf.LoadFromFile(path, "") != 0) count = std::to_string(pdf.PageCount());
            else if (pdf.LastError().find("password") != std::string::npos)
                std::fprintf(stderr, "folioscale3: %s: a password is needed to open it\n", path.c_str());
        } else if (ext == ".tif" || ext == ".tiff") {
            ie::TIEWideFileStream stream(path, ie::fmOpenRead | ie::fmShareDenyWrite);
            std::int32_t pages = ie::IETIFFCountPages(stream);
            const auto tags = ie::TIETIFTagsReader::CreateFromFile(path, 0);
            const bool isTiled = tags->GetInteger(ie::IETIFFTAG_TILEWIDTH) >= 1;
            tiled = isTiled ? "true" : "false";
            // A tiled TIFF counts as one page whatever the page counter returned; otherwise 3
            // stays "3" and a negative result becomes "0".
            count = std::to_string(isTiled ? 1 : std::max(pages, 0));
        } else {
            count = "1";
        }
    } catch (const std::exception&) {
        count = "0";  // unreadable: the job reports it when it reaches the row
    }
    set(Col_NoOfPages, count);
    set(Col_istiled, tiled);
    fRows.AddRow(r);
}

int TStandaloneShell::AddFolderSearch(const std::string& folder, const std::string& mask, bool recursive) {
    std::vector<std::string> found;
    std::error_code ec;
    auto consider = [&](const fs::directory_entry& e) {
        std::error_code fe;
        // This follows links, so a link to a folder is passed over as well.
        if (e.is_directory(fe)) return;
        const std::string name = e.path().filename().string();
        // Only the name is matched, not its path, and case is ignored: "*.TIF" takes "a.tif".
        if (::fnmatch(mask.c_str(), name.c_str(), FNM_CASEFOLD) == 0) found.push_back(e.path().string());
    };
    if (recursive) {
        // An error while walking ends the loop but keeps the files found so far.
        for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            consider(*it);
    } else {
        for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) consider(e);
    }
    // Directory order is unspecified; sorting makes the row order repeatable. It compares text, so
    // "10.tif" comes before "2.tif".
    std::sort(found.begin(), found.end());
    for (const std::string& f : found) AddFile(f, folder);
    return static_cast<int>(found.size());
}

int TStandaloneShell::AddFilesFromList(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Keeps the trailing slash: "lists/a.csv" gives "lists/", and a bare "a.csv" gives an empty
    // prefix.
    const std::string listFolder = path.substr(0, path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    int added = 0;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The first two fields are document and page range: "scan.tif,2-5,x" yields "scan.tif" and
        // "2-5", and the rest is dropped.
        const std::size_t sep = line.find_first_of(",|");
        std::string doc = line.substr(0, sep);
        const std::string rest = sep == std::string::npos ? std::string() : line.substr(sep + 1);
        const std::string range = rest.substr(0, rest.find_first_of(",|"));
        if (doc.empty()) continue;
        // A bare name is looked up beside the list file, while one containing a slash is used as
        // written.
        if (doc.find('/') == std::string::npos) doc = listFolder + doc;
        std::error_code ec;
        if (!fs::exists(doc, ec)) continue;
        AddFile(doc, {}, range);
        ++added;
    }
    return added;
}

}  // namespace folio::app
