// The horizontal predictor (Predictor 2): each sample is stored as its
// difference from the same sample of the pixel on its left, with wrap-around
// sums. Works on 8-, 16-, 32- and 64-bit samples (floating-point ones taken
// as the integers of their bits); other sizes are left as they are.
//
// The floating-point predictor (Predictor 3): each row's samples are split
// into planes of bytes, the most significant byte of every sample first
// whatever the file's byte order, and each byte of those planes is stored as
// its difference from the byte one pixel (samplesPerPixel bytes) before it.
#pragma once

#include <cstdint>
#include <vector>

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
void IETIFFApplyPredictor(std::uint8_t* row, std::uint64_t rowBytes, std::uint64_t pixels, std::int32_t samplesPerPixel,
                          std::int32_t bitsPerSample, bool bigEndian);

// Undoes the floating-point predictor over the first `pixels` pixels of a
// row of rowBytes bytes (never past them), leaving the samples in the file's
// byte order. Samples are whole bytes, up to 8 of them; scratch is a buffer
// of the row's size that the caller keeps from row to row.
void IETIFFUndoFloatPredictor(std::uint8_t* row, std::uint64_t rowBytes, std::uint64_t pixels,
                              std::int32_t samplesPerPixel, std::int32_t bitsPerSample, bool bigEndian,
                              std::vector<std::uint8_t>& scratch);

// The writer's side of the above.
void IETIFFApplyFloatPredictor(std::uint8_t* row, std::uint64_t rowBytes, std::uint64_t pixels,
                               std::int32_t samplesPerPixel, std::int32_t bitsPerSample, bool bigEndian,
                               std::vector<std::uint8_t>& scratch);

}  // namespace ie
