// One entry of the process-wide file-format registry. The registry code
// fills the list and gives each entry its entry points.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ie {

struct TIEFileFormatInfo {
    std::int32_t FileType = 0;
    std::string FullName;
    std::string Extensions;  // upper case, without dot, separated by ";"
    bool InternalFormat = false;
    std::uint16_t DialogPage = 0;
};

using TIEFileFormatList = std::vector<std::unique_ptr<TIEFileFormatInfo>>;

}  // namespace ie
