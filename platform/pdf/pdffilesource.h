// A PDF file as qpdf reads it: in blocks, each read once while it is kept.
#pragma once

#include <qpdf/InputSource.hh>

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace folio::pdf {

// qpdf's own file reader seeks before each read, a system call each, and
// reading the file whole into memory costs the whole file however little
// of it a load uses: a chosen page of a long document needs its
// cross-reference table and a few objects. This one reads the blocks a
// load touches, through the descriptor it opened (so the file it reads
// stays the one it opened), and keeps the most recently used ones. A file
// written to after it was opened fails the next block read ("the file
// changed while it was read"): its blocks would no longer be one
// document's, and qpdf, which takes the size it was told, would look for
// the end of a shortened file without end.
class TPDFFileSource final : public InputSource {
public:
    static constexpr std::size_t kBlock = std::size_t{64} << 10;
    static constexpr std::size_t kMostBlocks = 64;

    // Null when the file cannot be opened or is not a regular file: qpdf's
    // own opening then says why.
    static std::shared_ptr<TPDFFileSource> Open(const std::string& fileName);
    ~TPDFFileSource() override;
    TPDFFileSource(const TPDFFileSource&) = delete;
    TPDFFileSource& operator=(const TPDFFileSource&) = delete;

    qpdf_offset_t findAndSkipNextEOL() override;
    std::string const& getName() const override { return fName; }
    qpdf_offset_t tell() override { return fOffset; }
    void seek(qpdf_offset_t offset, int whence) override;
    void rewind() override { fOffset = 0; }
    std::size_t read(char* buffer, std::size_t length) override;
    void unreadCh(char ch) override;

    // Blocks read from the file so far (each read again after it was let go
    // counts again).
    std::uint64_t BlocksRead() const noexcept { return fBlocksRead; }

private:
    struct TBlock {
        std::int64_t index = -1;
        std::uint64_t used = 0;
        std::size_t length = 0;
        std::unique_ptr<char[]> data;
    };

    TPDFFileSource(std::string name, int fd, const struct stat& seen);
    // The bytes from offset to the end of its block (fewer where the file
    // has become shorter than it was); empty at or past the end.
    const char* At(std::int64_t offset, std::size_t& available);
    TBlock& Fetch(std::int64_t index);

    std::string fName;
    int fFd;
    std::int64_t fSize;
    // The file's size and times as it was opened.
    std::int64_t fModified, fChanged;
    std::int64_t fOffset = 0;
    std::uint64_t fClock = 0;
    std::uint64_t fBlocksRead = 0;
    std::vector<TBlock> fBlocks;
    std::unordered_map<std::int64_t, std::size_t> fWhere;
    TBlock* fLast = nullptr;
};

}  // namespace folio::pdf
