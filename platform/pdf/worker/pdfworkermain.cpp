// The program foliopdfworker: a process of its own that renders and reads
// the pages of PDF documents for the program that started it
// (vendorpdfbounded.cpp), installed beside the modules it loads.
#include "image/engine/ieengine.h"
#include "platform/pdf/vendorpdfcall.h"

int main(int argc, char** argv) {
    // The page check decodes JPEG 2000 pictures through the engine's
    // formats, as the program that started the worker would.
    ie::IEStartEngine();
    return folio::pdf::PDFWorkerMain(argc, argv);
}
