// What the list reads of a document when it is added: page count, tiling,
// title, subject and keywords, and the password that opened a PDF.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/core/prompter.h"

namespace folio::app {

struct TDocInfo {
    std::optional<std::int32_t> Pages;  // none when the document gave no count
    bool Tiled = false;
    std::string Title, Subject, Keywords, Password;
    // Why a PDF that is not encrypted did not open (a damaged file); empty
    // when it opened or when it asked for a password.
    std::string Failure;
};

// A PDF: opened without a password, and when it needs one, with the answers
// to the unlock prompt until it opens or the prompt is cancelled. A PDF that
// fails for another reason is not asked about (a password cannot help): it
// logs "Error Loading ", its name and the cause. No count when it was not
// opened.
TDocInfo ReadPDFInfo(const std::string& path, TPrompter& prompter);
// A TIFF's parameters without pixels; no count when it cannot be read. With
// checkTiles a tiled first page makes the document one page.
TDocInfo ReadTIFFInfo(const std::string& path, bool checkTiles);
// A JPEG, PNG or BMP: one page, texts from its EXIF fields (empty when they
// cannot be read).
TDocInfo ReadImageInfo(const std::string& path);

bool IsRegularFile(const std::string& path);

}  // namespace folio::app
