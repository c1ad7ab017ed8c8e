// The program foliopdfworker: a process of its own that renders and reads
// the pages of PDF documents for the program that started it
// (vendorpdfbounded.cpp), installed beside the modules it loads.
#include "platform/pdf/vendorpdfcall.h"

int main(int argc, char** argv) { return folio::pdf::PDFWorkerMain(argc, argv); }
