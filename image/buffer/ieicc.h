// An ICC colour profile: the profile bytes as stored in a file, the texts
// read from them, and (when the colour engine accepts the bytes) an open
// profile with at most one transform to another profile. Three profiles are
// built in: sRGB, Adobe RGB (1998) and a CMYK press profile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "image/buffer/ieconvertcolor.h"
#include "image/buffer/iepixelformat.h"

namespace ie {

class TIEStream;
class TIEBitmap;
struct TIEOwnCMYK;

class TIEICC {
public:
    // The argument chooses nothing: there is one colour engine.
    explicit TIEICC(bool UseLCMS = false);
    ~TIEICC();
    TIEICC(const TIEICC&) = delete;
    TIEICC& operator=(const TIEICC&) = delete;

    // Closes the profile and its transform and forgets the bytes.
    void Clear() noexcept;
    void LoadFromBuffer(const void* buffer, std::size_t bufferlen);
    // StandardICC: the whole rest of the stream is the profile; otherwise
    // a 32-bit length comes first. A length beyond the stream loads nothing.
    void LoadFromStream(TIEStream& Stream, bool StandardICC);
    void LoadFromFile(const std::string& FileName);
    void SaveToStream(TIEStream& Stream, bool StandardICC) const;
    void Assign(const TIEICC& Source);

    bool IsEmpty() const noexcept { return fRaw.empty(); }
    std::span<const std::uint8_t> Raw() const noexcept { return fRaw; }
    // True when the colour engine opened the bytes as a profile.
    bool IsValid() const noexcept { return fProfile != nullptr; }
    bool IsTransforming() const noexcept { return fTransform != nullptr; }
    // Deletes the transform (when there is one) and marks the profile as
    // applied to the pixels.
    void FreeTransform() noexcept;
    bool Applied() const noexcept { return fApplied; }
    void SetApplied(bool v) noexcept { fApplied = v; }

    const std::string& Copyright() const noexcept { return fCopyright; }
    const std::string& Description() const noexcept { return fDescription; }
    // The four-character colour-space signatures of the header ("RGB ",
    // "CMYK", ...; "XYZ " or "Lab " for the connection space).
    const std::string& InputColorSpace() const noexcept { return fInputColorSpace; }
    const std::string& OutputColorSpace() const noexcept { return fOutputColorSpace; }

    // True when the profile's colour space fits the layout (or is unknown).
    bool CheckTransform(TIECMSColorSpace InputFormat) const noexcept;
    bool CheckTransform(std::int32_t InputFormat) const noexcept;
    // Builds (or keeps, when the four numbers are unchanged) a perceptual
    // transform from this profile to Destination.
    bool InitTransform(TIEICC& Destination, TIECMSColorSpace InputFormat, TIECMSColorSpace OutputFormat,
                       std::int32_t Intent, std::int32_t Flags);
    // Converts ImageWidth pixels. Layouts that have no narrowing leave the
    // output untouched.
    bool Transform(TIEICC& Destination, TIECMSColorSpace InputFormat, TIECMSColorSpace OutputFormat,
                   std::int32_t Intent, std::int32_t Flags, const void* InputBuffer, void* OutputBuffer,
                   std::int32_t ImageWidth);
    bool Apply(TIEBitmap& SourceBitmap, TIECMSColorSpace SourceFormat, TIEBitmap& DestinationBitmap,
               TIECMSColorSpace DestinationFormat, TIEICC& DestinationProfile, std::int32_t Intent,
               std::int32_t Flags);
    bool Apply2(TIEBitmap& Bitmap, TIECMSColorSpace SourceFormat, TIECMSColorSpace DestinationFormat,
                TIEICC& DestinationProfile, std::int32_t Intent, std::int32_t Flags);
    bool ConvertBitmap(TIEBitmap& Bitmap, TIEPixelFormat DestPixelFormat, TIEICC& DestProfile);

    void Assign_sRGBProfile();
    void Assign_AdobeRGB1998();
    void Assign_CMYKProfile();
    // These profiles are not built in: the object is left empty.
    void Assign_LabProfile() noexcept { Clear(); }
    void Assign_LabProfileFromTemp(double) noexcept { Clear(); }
    void Assign_LabProfileD50() noexcept { Clear(); }
    void Assign_XYZProfile() noexcept { Clear(); }

    // The transforms between this CMYK profile and sRGB, shared by every
    // profile of the same bytes; null when the profile is not a CMYK
    // profile the colour engine can use both ways.
    std::shared_ptr<TIEOwnCMYK> OwnCMYK() const;

private:
    void open();
    void readTexts();

    std::vector<std::uint8_t> fRaw;
    void* fProfile = nullptr;    // cmsHPROFILE
    void* fTransform = nullptr;  // cmsHTRANSFORM
    bool fApplied = false;
    std::int32_t fInputFormat = 0, fOutputFormat = 0, fIntent = 0, fFlags = 0;
    TIEICC* fDestination = nullptr;
    std::string fCopyright, fDescription, fInputColorSpace, fOutputColorSpace;
    mutable std::mutex fOwnCMYKMutex;
    mutable std::shared_ptr<TIEOwnCMYK> fOwnCMYK;
    mutable bool fOwnCMYKAsked = false;
};

// The colour space of the samples a writer stores, as far as a profile
// stored with them must agree.
enum class TIEStoredColors : std::uint8_t { Gray, RGB, CMYK, Lab, Bilevel };

// The profile a writer may store with samples of that space, given the
// page's profile: the page's own when it is of that space; the built-in
// sRGB (made in Scratch) when a profiled page became RGB, which is what the
// conversions to RGB deliver; otherwise none. CMYK samples always get the
// profile they were separated through: the page's own CMYK profile when
// the colour engine can use it, else the built-in press profile (none
// while UseCMYKProfile is off). A reader that finds a profile
// of another space than the samples refuses the file or misreads its
// colours, so none is better than a wrong one. An empty, truncated or
// applied profile gives none.
const TIEICC* IEProfileForStored(const TIEICC& Profile, TIEStoredColors Stored, TIEICC& Scratch);

// Transforms between the built-in CMYK profile and sRGB, the pair the
// pixel-format conversions use while UseCMYKProfile is on. False when the
// profiles or the transforms cannot be made.
struct TIECMYKTransforms;
bool IEBuiltinCMYKTransforms(TIECMYKTransforms& out);

// CMYK rows (as stored: 255 = no ink) into blue-green-red rows through a
// page's own CMYK profile and sRGB, and back: a page made for one press is
// read and separated through that press's profile, not the built-in one.
// False, nothing written, when Profile is not a CMYK profile the colour
// engine can use both ways (none, damaged, of another space): the built-in
// profile serves such a page. Safe on several threads at once.
bool IEOwnCMYKRowToRGB(const TIEICC& Profile, const TCMYK* Source, TRGB* Dest, std::int32_t Count);
bool IEOwnRGBRowToCMYK(const TIEICC& Profile, const TRGB* Source, TCMYK* Dest, std::int32_t Count);

}  // namespace ie
