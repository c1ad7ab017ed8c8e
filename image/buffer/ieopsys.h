// Operating-system releases the engine distinguishes. On Linux no Windows
// release runs, so the detected value is ieosUnknown.
#pragma once

#include <cstdint>

namespace ie {

enum class TIEOpSys : std::uint8_t {
    ieosWin95,
    ieosWin98,
    ieosWinME,
    ieosWinNT4,
    ieosWin2000,
    ieosWinXP,
    ieosWin2003,
    ieosWinVista,
    ieosWin7,
    ieosWin8,
    ieosWin10,
    ieosUnknown,
};
using enum TIEOpSys;

}  // namespace ie
