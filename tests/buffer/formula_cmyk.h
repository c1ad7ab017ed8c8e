// Holds UseCMYKProfile off for one test: the expected values of these tests
// are those of the CMYK formulas, not of the built-in press profile.
#pragma once

#include "image/buffer/iesettings.h"

namespace ie::buffertest {

class FormulaCMYK {
public:
    FormulaCMYK() : fSaved(IEGlobalSettings().UseCMYKProfile()) { IEGlobalSettings().SetUseCMYKProfile(false); }
    ~FormulaCMYK() { IEGlobalSettings().SetUseCMYKProfile(fSaved); }
    FormulaCMYK(const FormulaCMYK&) = delete;
    FormulaCMYK& operator=(const FormulaCMYK&) = delete;

private:
    bool fSaved;
};

}  // namespace ie::buffertest
