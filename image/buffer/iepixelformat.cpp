/*
 * Describes pixel formats by name, by bits and samples, and by the external codec library's depth
 * code and channel count. The name and library lookups index tables by the format's ordinal, so
 * table entries must follow the enum order. The way back from a library type is a search through a
 * short list of preferred formats, which makes it lossy: ie8p goes out and ie8g comes back.
 */
#include "image/buffer/iepixelformat.h"

namespace ie {

const char* IEPixelFormatName(TIEPixelFormat f) noexcept {
    static constexpr const char* names[IEPixelFormatCount] = {
        "ienull", "ie1g", "ie8p", "ie8g", "ie16g", "ie24RGB", "ie32f", "ieCMYK", "ie48RGB", "ieCIELab", "ie32RGB"};
    const unsigned i = static_cast<unsigned>(f);
    // An ordinal outside the enum reads as ienull instead of running past the table.
    return i < IEPixelFormatCount ? names[i] : "ienull";
}

void IEPixelFormatToBitsAndSamples(TIEPixelFormat f, int& bitsPerSample, int& samplesPerPixel) noexcept {
    switch (f) {
        case ie1g: bitsPerSample = 1; samplesPerPixel = 1; break;
        case ie8p:
        case ie8g: bitsPerSample = 8; samplesPerPixel = 1; break;
        case ie16g: bitsPerSample = 16; samplesPerPixel = 1; break;
        case ie32RGB: bitsPerSample = 8; samplesPerPixel = 4; break;
        default: bitsPerSample = 8; samplesPerPixel = 3; break;
    }
}

namespace {

struct LibImageType {
    TIEPixelFormat format;
    std::uint32_t depth;
    int channels;
};
// Indexed by the format's ordinal.
constexpr LibImageType kLibImageTypes[IEPixelFormatCount] = {
    {ienull, IECodecLibDepth8, 0},     {ie1g, IECodecLibDepth1, 1},     {ie8p, IECodecLibDepth8, 1},
    {ie8g, IECodecLibDepth8, 1},       {ie16g, IECodecLibDepth16, 1},   {ie24RGB, IECodecLibDepth8, 3},
    {ie32f, IECodecLibDepthFloat, 1},  {ieCMYK, IECodecLibDepth8, 4},   {ie48RGB, IECodecLibDepth16, 3},
    {ieCIELab, IECodecLibDepth8, 3},   {ie32RGB, IECodecLibDepth8, 4},
};
// The format each library type comes back as: several formats share a
// type, and the plain one wins.
constexpr TIEPixelFormat kFromLibImageType[] = {ie8g, ie24RGB, ie32RGB, ie16g, ie48RGB, ie32f, ie1g};

}  // namespace

void IEPixelFormatToLibImageType(TIEPixelFormat f, std::uint32_t& depth, int& channels) noexcept {
    // An ordinal out of range takes row 0, ienull, and so reports 0 channels.
    const LibImageType& t = kLibImageTypes[static_cast<unsigned>(f) < IEPixelFormatCount ? static_cast<unsigned>(f) : 0];
    depth = t.depth;
    channels = t.channels;
}

TIEPixelFormat IECodecLibImageTypeToPixelFormat(std::uint32_t depth, int channels) noexcept {
    for (const TIEPixelFormat f : kFromLibImageType) {
        const LibImageType& t = kLibImageTypes[static_cast<unsigned>(f)];
        // Depth 8 with 4 channels fits both ieCMYK and ie32RGB, but only ie32RGB is in the list,
        // so it is the answer.
        if (t.depth == depth && t.channels == channels) return f;
    }
    return ienull;
}

}  // namespace ie
