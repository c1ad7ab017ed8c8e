// The render worker's allocation watch (pdfallocwatch.cpp): built into the
// program foliopdfworker only, since it takes the C library allocator's
// entry points for the whole process.
#pragma once

#include "platform/pdf/vendorpdfcall.h"

namespace folio::pdf {

// The refusals noted since the worker last cleared them.
TPDFRefusals& PDFAllocationRefusals() noexcept;
// Starts hearing refusals where they are not heard from the allocator's
// own answers: under a sanitizer, whose allocator ends the process on one.
void PDFWatchAllocations();

}  // namespace folio::pdf
