// What the parameters-only readers over the codec plugin share: a plugin
// that is missing means the file's type cannot be told, which is no failure
// of the caller.
#pragma once

#include <string>

#include "image/buffer/ieexception.h"
#include "image/formats/bridges/iecodecservices.h"
#include "image/io/ioparams.h"

namespace ie {

// Runs read; when it raises the missing-plugin error, clears the type
// and answers false instead.
template <class F>
bool IEParamsOrMissingLibrary(TIOParams& Params, F&& Read) {
    try {
        Read();
        return true;
    } catch (const EIEException& e) {
        if (IECodecLibMissingMessage() != e.what()) throw;
        Params.SetFileType(0);
        return false;
    }
}

}  // namespace ie
