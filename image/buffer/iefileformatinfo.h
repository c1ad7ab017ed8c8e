// One entry of the process-wide file-format registry. The registry code
// fills the list and gives each entry its entry points.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ie {

class TIEStream;
class TIEBitmap;
class TIOParams;
struct TProgressRec;

// Reader, writer and content test of a format. For formats the I/O object
// handles itself the reader and writer are only markers ("readable",
// "writable") and are never called.
using TIEReadImageStream = void (*)(TIEStream& Stream, TIEBitmap* Bitmap, TIOParams& IOParams,
                                    TProgressRec& Progress, bool Preview);
using TIEWriteImageStream = void (*)(TIEStream& Stream, TIEBitmap* Bitmap, TIOParams& IOParams,
                                     TProgressRec& Progress);
using TIETryImageStream = bool (*)(TIEStream& Stream, std::int32_t TryingFormat);

struct TIEFileFormatInfo {
    // An aggregate: {id, name, extensions, internal, pages, read, write, try}
    // builds a full entry, and shorter lists leave the entry points empty.
    std::int32_t FileType = 0;
    std::string FullName;
    std::string Extensions;  // upper case, without dot, separated by ";"
    bool InternalFormat = false;
    std::uint16_t DialogPage = 0;
    TIEReadImageStream ReadFunction = nullptr;
    TIEWriteImageStream WriteFunction = nullptr;
    TIETryImageStream TryFunction = nullptr;

    // The first extension, lower-cased.
    std::string SuitableExtension() const {
        std::string s = Extensions.substr(0, Extensions.find(';'));
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return s;
    }
    void SetSuitableExtension(const std::string& /*ignored*/) noexcept {}
};

using TIEFileFormatList = std::vector<std::unique_ptr<TIEFileFormatInfo>>;

}  // namespace ie
