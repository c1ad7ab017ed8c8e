// CCITT fax coding of bilevel rows as TIFF stores it: modified Huffman
// (compression 2), T.4 one- and two-dimensional (compression 3, the form
// chosen by bit 0 of T4Options) and T.6 (compression 4).
//
// Buffers in, buffers out: no image or parameter types. A row of w pixels is
// ceil(w/8) bytes, most significant bit first.
//   - Decoded rows: a set bit is white, a clear bit black (the page reader
//     inverts for the photometric interpretation it meets).
//   - Rows to encode: a set bit is black, a clear bit white (the page writer
//     has already inverted the bilevel image, which is stored WhiteIsZero).
//
// Decoding never stops: unknown bit patterns are skipped, and a row that
// meets the end of the data keeps white where nothing was decoded; a code
// that no coder makes is noted (Damaged), as the reader fails such a page.
// A decoder never reads beyond the data it was given nor writes beyond one
// row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/formats/tiff/codec/iecodecsink.h"

namespace ie {

enum class TIECCITTScheme {
    ccMH,      // compression 2: each row starts on a byte boundary, no end-of-line codes
    ccT4OneD,  // compression 3, one-dimensional
    ccT4TwoD,  // compression 3, two-dimensional (each row introduced by end of line and a tag bit)
    ccT6,      // compression 4
};

// Widest row the coders accept (pixel positions are kept in 32 bits).
inline constexpr std::uint32_t kIECCITTMaxWidth = 0x3FFFFFF0u;

inline std::size_t IECCITTRowBytes(std::uint32_t width) { return (static_cast<std::size_t>(width) + 7) / 8; }

// Decodes the rows of one strip or tile, in order: the page reader makes one
// per block and calls DecodeRow once per row. The reference row starts all
// white. The data stays the caller's and must outlive the decoder.
class TIECCITTDecoder {
public:
    // fillOrder: 1 = most significant bit first, 2 = least significant first
    // (anything else counts as 1). fillBeforeEOL: for T.6, bit 2 of
    // T4Options; the T.4 two-dimensional form always allows fill before its
    // end-of-line codes. Throws EIEException for a width above kIECCITTMaxWidth.
    TIECCITTDecoder(TIECCITTScheme scheme, const std::uint8_t* data, std::size_t length, std::uint32_t width,
                    int fillOrder = 1, bool fillBeforeEOL = false);

    // Decodes the next row into row (IECCITTRowBytes(width) bytes; bits past
    // the width are left set).
    void DecodeRow(std::uint8_t* row);

    // Bits consumed from the start of the data (may lie past its end once the
    // data is exhausted).
    std::uint64_t BitPosition() const { return next_ * 8 - avail_; }
    void SetBitPosition(std::uint64_t bit);
    // True once every bit of the data has been consumed.
    bool AtEnd() const { return BitPosition() >= lengthBits_; }
    // Whether a row met a code that no coder makes (a bit pattern that is
    // no code, an extension other than uncompressed mode, a change placed
    // left of the one before it). An end of line or the data's end where a
    // row is not complete is not one.
    bool Damaged() const { return damaged_; }

    // The row the next two-dimensional row is coded against (set bit = white),
    // all white at the start of a block.
    void SetReferenceRow(const std::uint8_t* row);

    std::uint32_t Width() const { return static_cast<std::uint32_t>(width_); }

private:
    void FillRow(std::uint8_t* row) const;

    TIECCITTScheme scheme_;
    std::int32_t width_;
    bool fillBeforeEOL_;
    bool twoD_;
    const std::uint8_t* data_;
    std::size_t length_;
    std::uint64_t lengthBits_;
    bool reverse_;  // FillOrder 2: bits of each byte taken least significant first
    std::uint64_t word_ = 0;   // next bits, left-aligned
    std::uint64_t avail_ = 0;  // valid bits in word_
    std::size_t next_ = 0;     // next byte of data_ to load into word_
    // Changing elements (positions where the colour flips, starting from
    // white) of the row being decoded and of the reference row, each followed
    // by sentinels equal to the width.
    std::vector<std::int32_t> cur_, ref_;
    std::size_t curCount_ = 0, refCount_ = 0;
    bool damaged_ = false;
    const std::uint32_t* whiteCodes_;
    const std::uint32_t* blackCodes_;
    const std::uint16_t* modeCodes_;
};

// Encodes the rows of one strip, in order; Finish ends the strip (end of line
// or end of facsimile block, padding to a byte) and makes the encoder ready
// for the next, with no reference row. Whole bytes go to the sink as soon as a row is
// coded; a short write raises the abort flag and nothing more is written.
class TIECCITTEncoder {
public:
    // Throws EIEException for a width above kIECCITTMaxWidth.
    TIECCITTEncoder(TIECCITTScheme scheme, std::uint32_t width, int fillOrder = 1);

    void EncodeRow(const std::uint8_t* row, TIECodecSink& sink, bool& aborting);
    // Modified Huffman rows already end on a byte boundary, so the page writer
    // need not call this for compression 2 (it is harmless to).
    void Finish(TIECodecSink& sink, bool& aborting);

private:
    void PutBits(std::uint32_t code, std::uint32_t len);
    void PutRun(std::int32_t run, bool black);
    void PutRuns();
    void PutTwoD();
    void PadToByte();
    void Emit(TIECodecSink& sink, bool& aborting);

    TIECCITTScheme scheme_;
    std::int32_t width_;
    bool reverse_;
    bool haveRef_ = false;
    std::uint64_t acc_ = 0;
    std::uint32_t accBits_ = 0;
    std::vector<std::uint8_t> out_;
    std::vector<std::int32_t> cur_, ref_;
    std::size_t curCount_ = 0, refCount_ = 0;
};

// Changing elements of a row of `width` pixels: the positions where a pixel
// differs from the one before it, pixel -1 counting as white. setIsWhite tells
// which bit value is white. Appends to out (cleared first) and returns the
// count; out is followed by four sentinels equal to the width.
std::size_t IECCITTFindChanges(const std::uint8_t* row, std::uint32_t width, bool setIsWhite,
                               std::vector<std::int32_t>& out);

// One-call forms, for callers that keep the bit position and reference row
// themselves.
//
// Decodes one modified Huffman row from the start of data and returns the
// whole bytes it used (the next row starts there).
std::size_t IECCITTDecodeMH(std::uint8_t* row, const std::uint8_t* data, std::size_t length, std::uint32_t width,
                            int fillOrder);
// Decodes one one-dimensional row starting at bit startBit; returns the bit
// position after it.
std::uint64_t IECCITTDecode1DRow(std::uint8_t* row, const std::uint8_t* data, std::size_t length,
                                 std::uint32_t width, std::uint64_t startBit, int fillOrder);
// Decodes one two-dimensional row (T.4 two-dimensional when fillBeforeEOL is
// set, as compression 3 uses it; T.6 otherwise) against referenceRow, which
// then receives the decoded row; returns the bit position after the row.
std::uint64_t IECCITTDecode2D(std::uint8_t* row, const std::uint8_t* data, std::size_t length, std::uint32_t width,
                              std::uint8_t* referenceRow, std::uint64_t startBit, int fillOrder, bool fillBeforeEOL);
// Encodes one modified Huffman row (set bit = black), ending on a byte boundary.
void IECCITTEncodeMHRow(const std::uint8_t* row, std::uint32_t width, TIECodecSink& sink, bool& aborting,
                        int fillOrder);

}  // namespace ie
