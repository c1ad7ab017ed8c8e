// The drawing module's calls (vendorpdfdraw.h), by source file.
#pragma once

#include "platform/pdf/vendorpdfdraw.h"

namespace folio::pdf::draw {

// pdfdrawpages.cpp: poppler documents and PNG output.
void* OpenFile(const std::string& fileName, const std::string& password, int fd);
// The document travels as an untyped pointer, so the compiler cannot catch a wrong one passed as
// doc below.
void* OpenBytes(const std::string& bytes);
void CloseDocument(void* doc);
int PageCount(void* doc);
bool Locked(void* doc);
bool Encrypted(void* doc);
std::vector<std::pair<std::string, std::string>> Information(void* doc);
std::string PageText(void* doc, int page);
// With no document or page given, the answer can only come from state held outside the arguments.
std::string PageDamage();
std::vector<TPDFObjectId> PageReads(void* doc);
std::string PageNotes();
// kCalls stores this function's address, so its parameters must keep matching the table's
// renderBands field.
void RenderBands(void* doc, int page, double dpi, std::int64_t pixelLimit, std::int64_t onePassBytes,
                 TPDFRowOrder order, const TPDFBandStart& begin, const TPDFBandRows& rows);
void RenderPNG(void* doc, int page, double dpi, std::int64_t pixelLimit, std::int64_t onePassBytes,
               const std::string& fileName);
std::int64_t KeptBytes(void* doc);

}  // namespace folio::pdf::draw
