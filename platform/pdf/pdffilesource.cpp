// A PDF file read in blocks for qpdf (pdffilesource.h).
#include "platform/pdf/pdffilesource.h"

#include <qpdf/QPDFSystemError.hh>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace folio::pdf {

// Serves a PDF's bytes to qpdf out of a small cache of fixed-size blocks. Open takes a descriptor
// and remembers the size and times seen then; the object owns that descriptor until it is
// destroyed. Reading and the end-of-line search both work from fOffset and ask At for bytes, which
// turns an offset into a block and a place within it and gets the block from Fetch. Fetch touches
// the file only for a block it does not hold, and compares the file with the remembered size and
// times after each such read.
std::shared_ptr<TPDFFileSource> TPDFFileSource::Open(const std::string& fileName) {
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    // An empty file is turned away here as well, so fSize is at least 1 in every object made.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
        ::close(fd);
        return nullptr;
    }
    return std::shared_ptr<TPDFFileSource>(new TPDFFileSource(fileName, fd, st));
}

namespace {
std::int64_t Nanoseconds(const timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }
}  // namespace

TPDFFileSource::TPDFFileSource(std::string name, int fd, const struct stat& seen)
    : fName(std::move(name)),
      fFd(fd),
      fSize(seen.st_size),
      fModified(Nanoseconds(seen.st_mtim)),
      fChanged(Nanoseconds(seen.st_ctim)) {
    // Reserved once at full size so the vector never reallocates: fLast and the references Fetch
    // returns point into it.
    fBlocks.reserve(kMostBlocks);
}

TPDFFileSource::~TPDFFileSource() { ::close(fFd); }

TPDFFileSource::TBlock& TPDFFileSource::Fetch(std::int64_t index) {
    // Runs of small reads mostly stay in one block, so this skips the map lookup.
    if (fLast != nullptr && fLast->index == index) {
        fLast->used = ++fClock;
        return *fLast;
    }
    if (auto it = fWhere.find(index); it != fWhere.end()) {
        TBlock& b = fBlocks[it->second];
        b.used = ++fClock;
        fLast = &b;
        return b;
    }
    std::size_t slot = fBlocks.size();
    if (slot < kMostBlocks) {
        fBlocks.emplace_back();
        fBlocks.back().data = std::make_unique<char[]>(kBlock);
    } else {
        // With all the slots taken, the block with the smallest use stamp is the least recently
        // used and gives up its slot and buffer. Pointers that At returned into it then show other
        // bytes, so callers finish with one before asking for the next.
        slot = static_cast<std::size_t>(
            std::min_element(fBlocks.begin(), fBlocks.end(),
                             [](const TBlock& a, const TBlock& b) { return a.used < b.used; }) -
            fBlocks.begin());
        fWhere.erase(fBlocks[slot].index);
    }
    TBlock& b = fBlocks[slot];
    // Not kept as a block until it is read whole: a failed read leaves no
    // half-filled block behind.
    b.index = -1;
    const std::int64_t start = index * static_cast<std::int64_t>(kBlock);
    // The last block is usually short: in a file of 100000 bytes, block 1 starts at 65536 and
    // wants 34464.
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(kBlock, fSize - start));
    std::size_t got = 0;
    while (got < want) {
        const ssize_t n = ::pread(fFd, b.data.get() + got, want - got, start + static_cast<std::int64_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw QPDFSystemError("read " + fName, errno);
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    // Asked after the read: a change during it shows too.
    struct stat now {};
    if (::fstat(fFd, &now) != 0) throw QPDFSystemError("read " + fName, errno);
    if (got != want || now.st_size != fSize || Nanoseconds(now.st_mtim) != fModified ||
        Nanoseconds(now.st_ctim) != fChanged)
        throw std::runtime_error("the file changed while it was read");
    ++fBlocksRead;
    b.index = index;
    b.length = got;
    b.used = ++fClock;
    // Entered in the map only now, so a read that threw leaves no entry leading to its slot.
    fWhere[index] = slot;
    fLast = &b;
    return b;
}

const char* TPDFFileSource::At(std::int64_t offset, std::size_t& available) {
    available = 0;
    if (offset < 0 || offset >= fSize) return nullptr;
    const std::int64_t index = offset / static_cast<std::int64_t>(kBlock);
    const auto within = static_cast<std::size_t>(offset - index * static_cast<std::int64_t>(kBlock));
    TBlock& b = Fetch(index);
    if (within >= b.length) return nullptr;
    available = b.length - within;
    return b.data.get() + within;
}

// With "ab\r\n\ncd" read from 0, this returns 2 and leaves the position at 5, on the "c".
qpdf_offset_t TPDFFileSource::findAndSkipNextEOL() {
    if (fOffset < 0) throw std::logic_error("INTERNAL ERROR: file offset < 0");
    // As qpdf's own sources do: the offset of the next end of line, with
    // the reading position after every \r and \n that follow it; the end
    // of the file where there is none.
    if (fOffset >= fSize) {
        last_offset = fSize;
        fOffset = fSize;
        return fSize;
    }
    std::size_t avail = 0;
    const char* p = nullptr;
    for (;;) {
        p = At(fOffset, avail);
        // No end of line up to the end of the data.
        if (p == nullptr) return fOffset;
        const char* hit = nullptr;
        for (const char* q = p; q < p + avail; ++q)
            if (*q == '\r' || *q == '\n') {
                hit = q;
                break;
            }
        if (hit == nullptr) {
            fOffset += static_cast<std::int64_t>(avail);
            continue;
        }
        fOffset += hit - p;
        break;
    }
    const qpdf_offset_t result = fOffset;
    ++fOffset;
    // Asks At again for each byte, since a run of line ends may cross into the next block.
    for (;;) {
        p = At(fOffset, avail);
        if (p == nullptr || (*p != '\r' && *p != '\n')) break;
        ++fOffset;
    }
    return result;
}

void TPDFFileSource::seek(qpdf_offset_t offset, int whence) {
    std::int64_t base = 0;
    switch (whence) {
        case SEEK_SET: break;
        case SEEK_END: base = fSize; break;
        case SEEK_CUR: base = fOffset; break;
        default: throw std::logic_error("INTERNAL ERROR: invalid argument to seek");
    }
    // The room left is compared before adding, because signed overflow is undefined. Positions
    // past the end are accepted; a read there returns 0.
    if ((offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset) || base + offset < 0)
        throw std::runtime_error(fName + ": seek before the beginning or past the largest offset");
    fOffset = base + offset;
}

std::size_t TPDFFileSource::read(char* buffer, std::size_t length) {
    if (fOffset < 0) throw std::logic_error("INTERNAL ERROR: file offset < 0");
    if (fOffset >= fSize) {
        last_offset = fSize;
        return 0;
    }
    last_offset = fOffset;
    std::size_t done = 0;
    // A request may span several blocks; the copy stops short only at the end of the file.
    while (done < length) {
        std::size_t avail = 0;
        const char* p = At(fOffset, avail);
        if (p == nullptr) break;
        const std::size_t n = std::min(avail, length - done);
        std::memcpy(buffer + done, p, n);
        done += n;
        fOffset += static_cast<std::int64_t>(n);
    }
    return done;
}

void TPDFFileSource::unreadCh(char) {
    if (fOffset > 0) --fOffset;
}

}  // namespace folio::pdf
