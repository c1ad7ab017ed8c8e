// The stamping module's calls (vendorpdfdraw.h).
#pragma once

#include "platform/pdf/vendorpdfdraw.h"

namespace folio::pdf::stamp {

// pdfstamptext.cpp: faces and text stamps.
void* OpenFace(const std::string& family, bool bold, bool italic);
void CloseFace(void* face);
double TextWidth(void* face, const std::string& text, double size);
std::string StampText(void* face, const TPDFStampText& stamp);

}  // namespace folio::pdf::stamp
