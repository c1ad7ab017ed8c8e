// The imaging component's reader and writer over our own stand-in
// (platform/wic): one JPEG or PNG frame decoded into a TIEBitmap with its
// resolution, sizes and codec description, and one TIEBitmap encoded as a
// JPEG or PNG frame. No other container reaches the component: opening
// anything else fails. The functions the I/O object and the bridges call
// (IEWICReadStream and the rest) are installed into the codec tables by
// IEInstallWICFormats, which also makes the component available.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/buffer/ienumerics.h"
#include "image/io/ieioenums.h"
#include "image/io/ioparams.h"

namespace ie {

class TIEStream;
class TIEBitmap;
class TIEWideFileStream;
struct TProgressRec;

namespace wic {
class TDecoder;
}

class TIEWICReader {
public:
    TIEWICReader();
    ~TIEWICReader();
    TIEWICReader(const TIEWICReader&) = delete;
    TIEWICReader& operator=(const TIEWICReader&) = delete;

    // The component can be used (the settings' availability).
    bool IsAvailable() const;
    // Reads the stream from its position to its end and opens the frame;
    // false when the data is neither JPEG nor PNG or its header is bad
    // (LastError says why). fileType does not choose the decoder.
    bool Open(TIEStream& Stream, TIOFileTypeId fileType);
    bool Open(const std::string& FileName, TIOFileTypeId FileType);
    void Close();
    // 1 with an opened frame, else 0.
    std::int32_t FrameCount() const;
    // Decodes frame frameIndex into destBitmap, which is replaced only on
    // success, and fills IOParams (when given). False with *Aborting set
    // (when given) on any failure. With a null destBitmap only the
    // parameters are filled and nothing is decoded. Progress, when given,
    // hears of the rows decoded, and its abort flag, set meanwhile, stops
    // the decode between two rows.
    bool GetFrame(std::int32_t frameIndex, TIEBitmap* destBitmap, TIOParams* IOParams, bool* Aborting,
                  TProgressRec* Progress = nullptr);
    std::int32_t FrameWidth() const;
    std::int32_t FrameHeight() const;
    double DPIX() const noexcept { return fDPIX; }
    double DPIY() const noexcept { return fDPIY; }
    // Friendly name, author and version of the frame's decoder.
    bool DecoderInfo(TIEWicCodecInfo& Info) const;
    // The content is decoded by the component and, when the type has an
    // extension text, the decoder's extensions hold it. The position is kept.
    bool IsStreamOfType(TIEStream& Stream, TIOFileTypeId FileType);
    const std::string& LastError() const noexcept { return fError; }
    std::int64_t LastErrorOffset() const noexcept { return fErrorOffset; }
    // What the last frame read found damaged in JPEG data it decoded
    // nonetheless ("the JPEG data are damaged: " and the decoder's words);
    // empty when nothing.
    const std::string& LastDamage() const noexcept { return fDamage; }

private:
    bool Fail(std::string Why, std::int64_t Offset, bool* Aborting);

    std::unique_ptr<std::uint8_t[]> fData;
    std::size_t fDataSize = 0;
    std::unique_ptr<wic::TDecoder> fDecoder;
    bool fOpened = false;
    double fDPIX = 0, fDPIY = 0;
    TIEStream* fStream = nullptr;
    IESize fStreamBase = 0;
    std::unique_ptr<TIEWideFileStream> fFileStream;
    std::string fError;
    std::int64_t fErrorOffset = -1;
    std::string fDamage;
};

class TIEWICWriter {
public:
    TIEWICWriter();
    ~TIEWICWriter();
    TIEWICWriter(const TIEWICWriter&) = delete;
    TIEWICWriter& operator=(const TIEWICWriter&) = delete;

    bool IsAvailable() const;
    // JPEG (3) and PNG (8) only; false for any other type.
    bool Open(TIEStream& Stream, TIOFileTypeId fileType);
    bool Open(const std::string& FileName, TIOFileTypeId fileType);
    void Close();
    // Encodes srcBitmap as the frame; a format the container lacks is
    // written in the nearest one it takes. With IOParams the resolution
    // and quality come from them and WIC_CodecInfo is filled. False (with
    // LastError) when nothing or only part was written.
    bool PutFrame(TIEBitmap& srcBitmap, TIOParams* IOParams);
    bool EncoderInfo(TIEWicCodecInfo& Info) const;

    double DPIX() const noexcept { return fDPIX; }
    void SetDPIX(double v) noexcept { fDPIX = v; }
    double DPIY() const noexcept { return fDPIY; }
    void SetDPIY(double v) noexcept { fDPIY = v; }
    // 0..1, the JPEG quality over 100; -1 leaves the encoder's default.
    double ImageQuality() const noexcept { return fImageQuality; }
    void SetImageQuality(double v) noexcept { fImageQuality = v; }
    const std::string& LastError() const noexcept { return fError; }

private:
    TIOFileTypeId fType = 0;
    double fDPIX, fDPIY;
    double fImageQuality = -1;
    TIEStream* fStream = nullptr;
    IESize fStreamBase = 0;
    std::unique_ptr<TIEWideFileStream> fFileStream;
    std::string fError;
};

// The availability, the reader and writer in the codec tables and the
// EXIF injector, without the records (IEInstallWICFormats calls it).
void IEInstallWICReaderWriter();

// The component's availability as installed (tests switch it off through
// the settings' WICAvailableFunc).
bool IEWICStandInAvailable() noexcept;

}  // namespace ie
