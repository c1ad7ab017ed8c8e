#include "app/core/docinfo.h"

#include <sys/stat.h>

#include <functional>
#include <string_view>

#include "app/core/folderscan.h"
#include "image/io/iedirozizio.h"
#include "image/io/ietagshandler.h"
#include "image/io/ietifftags.h"
#include "image/io/ioparams.h"
#include "job/jobfiles.h"
#include "job/jobtext.h"
#include "platform/pdf/vendorpdf.h"

namespace folio::app {

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

// Parameters of a regular file read without pixels: empty when they were
// read, else why not. Anything but a regular file (a FIFO would block) is
// not opened.
std::string ReadParams(ie::TDirozIzIO& io, const std::string& path) {
    if (!IsRegularFile(path)) return "it is not a regular file";
    try {
        if (io.ParamsFromFile(path, false) && !io.Aborting()) return {};
    } catch (const ie::EIEException& e) {
        return e.what();
    }
    const std::string& cause = io.LastFailure().Cause;
    return cause.empty() ? std::string("its header cannot be read") : cause;
}

// The PDF layer's reason for a failed open, without the name of its call
// or the kind of failure it starts with ("damaged: ").
std::string OpenFailure(const folio::pdf::TVendorPDF& pdf) {
    constexpr std::string_view kind = "damaged: ";
    std::string cause = pdf.LastCause();
    if (cause.rfind(kind, 0) == 0) cause.erase(0, kind.size());
    return cause.empty() ? std::string("it is not a regular file") : cause;
}

}  // namespace

namespace {

// The look itself, on the thread the prompter runs it on.
void LookInto(const std::string& path, const std::string& password, const std::function<bool()>& stopped,
              TPDFLook& look) {
    folio::pdf::TVendorPDF pdf;
    pdf.SetRenderStop(stopped);
    const int handle = pdf.DAOpenFile(path, password);
    if (handle == 0) {
        look.Cause = OpenFailure(pdf);
        look.GaveUp = stopped();
        look.Ended = !look.GaveUp;
        return;
    }
    look.Opened = true;
    look.Pages = pdf.DAGetPageCount(handle);
    look.Title = job::Trim(pdf.DAGetInformation(handle, "Title"));
    look.Subject = job::Trim(pdf.DAGetInformation(handle, "Subject"));
    look.Keywords = job::Trim(pdf.DAGetInformation(handle, "Keyword"));
    pdf.DACloseFile(handle);
    look.Ended = true;
}

TPDFLook LookAtPDF(const std::string& path, const std::string& password, TPrompter& prompter) {
    TPDFLook look;
    prompter.Aside([&](const std::function<bool()>& stopped) { LookInto(path, password, stopped, look); });
    return look;
}

}  // namespace

bool ReadBeforeStop(const TPDFLook& look) {
    return look.Ended && (look.Opened || !look.Cause.starts_with("encrypted: "));
}

std::vector<std::optional<TPDFLook>> LookAtPDFs(const std::vector<std::string>& paths, TPrompter& prompter) {
    std::vector<std::optional<TPDFLook>> looks(paths.size());
    std::vector<TPrompter::TLook> works;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        if (job::DocumentKindOf(path) != job::TDocumentKind::dkPDF || !IsRegularFile(path)) continue;
        TPDFLook& look = looks[i].emplace();
        works.push_back([&path, &look](const std::function<bool()>& stopped) { LookInto(path, "", stopped, look); });
    }
    if (works.empty()) return looks;
    folio::pdf::PDFStartWorkerEarly();
    prompter.AsideAll(works);
    return looks;
}

TDocInfo ReadPDFInfo(const std::string& path, TPrompter& prompter, const TPDFLook* first) {
    // Every use of a listed PDF (this look at it, the preview, any run)
    // reads it in a worker process: the first loads its libraries while
    // this one goes on.
    folio::pdf::PDFStartWorkerEarly();
    TDocInfo info;
    const std::string name = FileNameOf(path);
    std::string password;
    TPDFLook look;
    if (first != nullptr)
        look = *first;
    else if (IsRegularFile(path))
        look = LookAtPDF(path, "", prompter);
    else
        look.Cause = "it is not a regular file";
    // The prompt for a password is the window's own, between looks.
    if (!look.Opened) {
        if (look.GaveUp) {
            info.Stopped = true;
            return info;
        }
        // Only a refused password asks for one: a document the empty
        // password opens that fails otherwise is told why.
        const bool encrypted = look.Cause.rfind("encrypted: ", 0) == 0;
        if (!encrypted) {
            info.Failure = look.Cause;
            prompter.Failure("Error Loading " + name + ": " + look.Cause);
            return info;
        }
        // After a wrong password the prompt says so: the same words again
        // would read as if nothing had been tried.
        std::string ask = name + " is encrypted. Please Enter the Unlock Password below";
        while (!look.Opened) {
            const auto answer = prompter.AskPassword(ask);
            if (!answer) {
                info.Cancelled = true;
                return info;
            }
            ask = "The password for " + name + " was wrong. Please Enter the Unlock Password below";
            password = *answer;
            look = LookAtPDF(path, password, prompter);
            if (look.GaveUp) {
                info.Stopped = true;
                return info;
            }
        }
    }
    info.Pages = look.Pages;
    info.Title = look.Title;
    info.Subject = look.Subject;
    info.Keywords = look.Keywords;
    info.Password = password;
    prompter.Pump();
    return info;
}

TDocInfo ReadTIFFInfo(const std::string& path, bool checkTiles) {
    TDocInfo info;
    const job::TTIFFPageCount count = job::CountTIFFPages(path);
    if (count.Pages < 1) {
        info.Failure = count.Cause;
        return info;
    }
    info.Pages = count.Pages;
    info.CountUnsure = count.Unsure;
    info.CountNote = count.Note;
    ie::TDirozIzIO io;
    if (ReadParams(io, path).empty()) {
        const ie::TIOParams& p = io.Params();
        info.Title = job::Trim(p.TIFF_DocumentName());
        info.Subject = job::Trim(p.TIFF_ImageDescription());
    }
    if (checkTiles) {
        try {
            const auto tags = ie::TIETIFTagsReader::CreateFromFile(path, 0);
            info.Tiled = tags->GetInteger(ie::IETIFFTAG_TILEWIDTH) >= 1;
        } catch (const ie::EIEException&) {
            // The chain was read a moment ago; a file gone since is taken
            // as not tiled, and its row fails when the job opens it.
        }
    }
    return info;
}

TDocInfo ReadImageInfo(const std::string& path) {
    TDocInfo info;
    info.Pages = 1;
    ie::TDirozIzIO io;
    info.Failure = ReadParams(io, path);
    if (!info.Failure.empty()) return info;
    const ie::TIOParams& p = io.Params();
    info.Title = job::Trim(p.EXIF_XPTitle());
    info.Subject = job::Trim(p.EXIF_ImageDescription());
    info.Keywords = job::Trim(p.EXIF_XPKeywords());
    return info;
}

}  // namespace folio::app
