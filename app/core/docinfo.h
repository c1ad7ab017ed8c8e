// What the list reads of a document when it is added: page count, tiling,
// title, subject and keywords, and the password that opened a PDF.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/core/prompter.h"

namespace folio::app {

struct TDocInfo {
    std::optional<std::int32_t> Pages;  // none when the document gave no count
    bool Tiled = false;
    std::string Title, Subject, Keywords, Password;
    // Why a PDF that is not encrypted did not open (a damaged file), why
    // no page of a TIFF could be read, or why a picture's header could not
    // be read; empty when it opened or when it asked for a password.
    std::string Failure;
    // A TIFF whose directory chain broke: Pages counts those before the
    // break, and CountNote says where it broke.
    bool CountUnsure = false;
    std::string CountNote;
    // The unlock prompt of an encrypted PDF was cancelled.
    bool Cancelled = false;
    // The adding was stopped while the PDF was read: no row, nothing said.
    bool Stopped = false;
};

// One look at a PDF with one password: its count and texts, or the PDF
// layer's reason. Run where the prompter runs long looks; given up (the
// layer's stop) when the prompter says so.
struct TPDFLook {
    bool Opened = false, GaveUp = false;
    // The look came to its end (opened, or refused for a cause), not given
    // up and not left unmade.
    bool Ended = false;
    std::string Cause;
    std::int32_t Pages = 0;
    std::string Title, Subject, Keywords;
};

// Whether a look ended with all its row needs, asking nothing more: opened,
// or refused for a cause no password mends. After a stop only those are
// added: they were read before it.
bool ReadBeforeStop(const TPDFLook& look);

// A PDF: opened without a password, and when it needs one, with the answers
// to the unlock prompt until it opens or the prompt is cancelled. A PDF that
// fails for another reason is not asked about (a password cannot help): it
// logs "Error Loading ", its name and the cause. No count when it was not
// opened. first, when given, is the look without a password made ahead.
TDocInfo ReadPDFInfo(const std::string& path, TPrompter& prompter, const TPDFLook* first = nullptr);
// The looks without a password at those of paths that are PDFs (by their
// content) and regular files, made together through the prompter's
// AsideAll; none for the others.
std::vector<std::optional<TPDFLook>> LookAtPDFs(const std::vector<std::string>& paths, TPrompter& prompter);
// A TIFF's parameters without pixels and its pages as its directory chain
// holds them, tiled or not; no count (and the cause in Failure) when no
// page can be read. With checkTiles Tiled tells whether the first page is
// tiled.
TDocInfo ReadTIFFInfo(const std::string& path, bool checkTiles);
// A JPEG, PNG, BMP or JPEG 2000 picture: one page, texts from its EXIF
// fields; when its header cannot be read (an empty or cut file), empty
// texts and the reason in Failure. Data that end early are the load's to
// tell: the header alone is read here.
TDocInfo ReadImageInfo(const std::string& path);

bool IsRegularFile(const std::string& path);

// Why an encrypted PDF whose prompt was cancelled gives no row.
inline constexpr const char* kNoPasswordGiven = "no unlock password was given, not added";

}  // namespace folio::app
