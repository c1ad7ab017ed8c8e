// The imaging component as the I/O object reaches it, installed from the
// engine's list of formats.
#pragma once

namespace ie {

// Installs the component: its availability, the reader and writer in the
// codec tables, the records of the types it reads and writes (JPEG and PNG
// fast loads go through the record of ftWICOther), and the JPEG EXIF
// injector when no bridge installed one.
void IEInstallWICFormats();

}  // namespace ie
