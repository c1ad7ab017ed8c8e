// The horizontal predictor (Predictor 2): each sample is stored as its
// difference from the same sample of the pixel on its left, with wrap-around
// sums. Works on 8- and 16-bit samples; other sizes are left as they are.
#pragma once

#include <cstdint>

namespace ie {

// Undoes the differencing over the first `pixels` pixels of a row of
// rowBytes bytes (never past them). 16-bit samples are taken in the file's
// byte order.
void IETIFFUndoPredictor(std::uint8_t* row, std::uint64_t rowBytes, std::uint64_t pixels,
                         std::int32_t samplesPerPixel, std::int32_t bitsPerSample, bool bigEndian);

// The one-sample-at-a-time form of the above, which its wide form must match
// byte for byte.
void IETIFFUndoPredictorReference(std::uint8_t* row, std::uint64_t rowBytes, std::uint64_t pixels,
                                  std::int32_t samplesPerPixel, std::int32_t bitsPerSample, bool bigEndian);

// The writer's side: replaces every sample but the first pixel's by its
// difference from the sample on its left, computed from the values before
// differencing.
void IETIFFApplyPredictor(std::uint8_t* row, std::uint64_t rowBytes, std::uint64_t pixels,
                          std::int32_t samplesPerPixel, std::int32_t bitsPerSample, bool bigEndian);

}  // namespace ie
