// Code tables of the fax coders, shared by the decoder and the encoder.
#pragma once

#include <array>
#include <cstdint>

namespace ie::ccitt {

// A code as bits, most significant first.
struct TCode {
    std::uint16_t value;
    std::uint8_t len;
};

// Terminating codes for runs 0..63 and make-up codes indexed by run / 64
// (1..40, runs 64..2560; index 0 unused), per colour.
struct TRunCodes {
    std::array<TCode, 64> terminating;
    std::array<TCode, 41> makeup;
};
const TRunCodes& WhiteCodes();
const TRunCodes& BlackCodes();

// Decoding tables, indexed by the next 12 (white) or 13 (black) bits. Codes
// with eight or more leading zeros (end of line and its relatives) are not in
// them: the decoder counts zeros for those.
enum : std::uint32_t {
    kTerminating = 0,
    kMakeup = 1,
    kInvalid = 2,  // no code starts with these bits
    kEndOfLine = 3,
    kIgnored = 4,  // nine to eleven bits of zeros ending in a one
    kEndOfData = 5,
};
constexpr std::uint32_t PackEntry(std::uint32_t kind, std::uint32_t len, std::uint32_t run) {
    return kind << 24 | len << 16 | run;
}
constexpr std::uint32_t EntryKind(std::uint32_t e) { return e >> 24; }
constexpr std::uint32_t EntryLen(std::uint32_t e) { return (e >> 16) & 0xFF; }
constexpr std::int32_t EntryRun(std::uint32_t e) { return static_cast<std::int32_t>(e & 0xFFFF); }

inline constexpr int kWhiteLookupBits = 12;
inline constexpr int kBlackLookupBits = 13;
const std::uint32_t* WhiteLookup();  // 1 << kWhiteLookupBits entries
const std::uint32_t* BlackLookup();  // 1 << kBlackLookupBits entries

// Two-dimensional modes, numbered as the decoder dispatches on them.
enum TMode : std::uint8_t {
    kModeNone = 0,  // twelve zeros, or no code
    kModePass = 1,
    kModeHorizontal = 2,
    kModeVL3 = 3,  // vertical, offset (mode - kModeV0)
    kModeV0 = 6,
    kModeVR3 = 9,
    kModeExt2D = 10,
    kModeExt1D = 11,
    kModeEndOfLine = 12,
};
// Indexed by the next 7 bits: mode | len << 8, or 0 when none of the short
// codes (pass, horizontal, vertical) starts there.
const std::uint16_t* ModeLookup();

// Vertical codes indexed by offset + 3 (VL3 .. VR3).
inline constexpr std::array<TCode, 7> kVerticalCodes = {{
    {0b0000010, 7}, {0b000010, 6}, {0b010, 3}, {0b1, 1}, {0b011, 3}, {0b000011, 6}, {0b0000011, 7}}};
inline constexpr TCode kPassCode = {0b0001, 4};
inline constexpr TCode kHorizontalCode = {0b001, 3};
inline constexpr TCode kEndOfLineCode = {0b000000000001, 12};

}  // namespace ie::ccitt
