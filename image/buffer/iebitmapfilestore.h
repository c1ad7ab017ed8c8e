// The temporary-file row store behind the ieFile location of TIEBitmap: one
// temporary file per image, rows copied into heap buffers on demand (mapped)
// and written back when released (unmapped) if their access asks for it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/buffer/iepixelformat.h"

namespace ie {

class TIEBitmapFileStore {
public:
    TIEBitmapFileStore() = default;
    ~TIEBitmapFileStore();
    TIEBitmapFileStore(const TIEBitmapFileStore&) = delete;
    TIEBitmapFileStore& operator=(const TIEBitmapFileStore&) = delete;

    bool IsAllocated() const noexcept { return fFd >= 0; }
    // A fresh temporary file of `size` bytes, named after `descriptor`; false
    // (and nothing allocated) when the file cannot be created or sized.
    bool AllocateFile(std::int64_t size, const std::string& descriptor);
    // A heap copy of size bytes at pos, read from the file when access holds
    // iedRead (zeros otherwise); nullptr when the buffer cannot be had.
    std::uint8_t* Map(std::int64_t pos, std::int64_t size, TIEDataAccess access);
    // Releases a mapped buffer, writing it back when its access holds iedWrite.
    void UnMap(std::uint8_t* p);
    void UnMapAll();
    // Unmaps everything and deletes the file.
    void DeAllocate();
    // Copies size bytes at pos from this file into dest's file at the same place.
    void CopyTo(TIEBitmapFileStore& dest, std::int64_t pos, std::int64_t size);
    const std::string& FileName() const noexcept { return fFileName; }
    std::int64_t Size() const noexcept { return fSize; }

private:
    struct Mapping {
        std::int64_t pos, size;
        std::uint8_t* buffer;
        TIEDataAccess access;
    };
    int fFd = -1;
    std::int64_t fSize = 0;
    std::string fFileName;
    std::vector<Mapping> fMapped;
};

}  // namespace ie
