// The program foliopdfworker: a process of its own that renders and reads
// the pages of PDF documents for the program that started it
// (channel/pdfworkerside.cpp), installed beside the modules it loads, its
// allocations watched (pdfallocwatch.cpp).
#include "platform/pdf/vendorpdfcall.h"
#include "platform/pdf/worker/pdfallocwatch.h"

// The engine, which the page check decodes pictures through, starts with
// the check's module (channel/pdfworkerside.cpp), after the worker has said
// it is ready.
int main(int argc, char** argv) {
    folio::pdf::PDFWatchAllocations();
    return folio::pdf::PDFWorkerMain(argc, argv, &folio::pdf::PDFAllocationRefusals());
}
