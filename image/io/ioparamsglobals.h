// What a parameter set takes from the process-wide settings: the loading
// defaults, the default resolution, the LZW coders and the thumbnail size.
#pragma once

#include "image/buffer/ielzwfunc.h"
#include "image/buffer/iesettings.h"
#include "image/buffer/iesettingstypes.h"
