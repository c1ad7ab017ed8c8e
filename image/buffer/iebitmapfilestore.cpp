/*
 * Keeps an image's bytes in an unlinked temporary file and hands out heap copies of byte ranges.
 * Map fills a buffer and records it in fMapped; UnMap finds that record by the buffer's address,
 * writes it back if its access says so, and frees it. Two mappings of one range are separate
 * copies, so the one unmapped last decides what the file holds. DeAllocate must unmap before it
 * closes the descriptor, because the write-back needs it.
 */
#include "image/buffer/iebitmapfilestore.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "image/buffer/iebufferdeps.h"

namespace ie {

namespace {

// Moves all size bytes at pos, retrying short transfers.
template <typename Buf, typename Op>
bool transferAll(Op op, int fd, Buf p, std::int64_t size, std::int64_t pos) {
    while (size > 0) {
        // One request is capped at 1 GiB, so a 3 GiB transfer takes at least three rounds.
        const ssize_t n = op(fd, p, static_cast<std::size_t>(std::min<std::int64_t>(size, 1 << 30)), pos);
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as failure too: at the end of the file a further retry would loop forever.
        if (n <= 0) return false;
        p += n;
        size -= n;
        pos += n;
    }
    return true;
}

bool readAll(int fd, std::uint8_t* p, std::int64_t size, std::int64_t pos) { return transferAll(::pread, fd, p, size, pos); }
bool writeAll(int fd, const std::uint8_t* p, std::int64_t size, std::int64_t pos) {
    return transferAll(::pwrite, fd, p, size, pos);
}

std::string hex8(std::uint32_t v) {
    static const char* d = "0123456789ABCDEF";
    std::string s(8, '0');
    // Digits are filled from the right, lowest four bits first: 0x1A2B gives 00001A2B.
    for (int i = 7; i >= 0; --i, v >>= 4) s[i] = d[v & 15];
    return s;
}

}  // namespace

TIEBitmapFileStore::~TIEBitmapFileStore() { DeAllocate(); }

bool TIEBitmapFileStore::AllocateFile(std::int64_t size, const std::string& descriptor) {
    DeAllocate();
    if (size < 0) return false;
    static thread_local std::mt19937 rng{std::random_device{}()};
    const std::string folder = bufferdeps::TempFolder();
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name = folder + descriptor + "-" + hex8(rng()) + ".tmp";
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            // O_EXCL refuses an existing name, so a collision draws another random number; any
            // other error ends the search.
            if (errno == EEXIST) continue;
            return false;
        }
        // Removing the name at once lets the system drop the file when the
        // store closes it, whatever way the process ends.
        ::unlink(name.c_str());
        if (::ftruncate(fd, size) != 0) {
            ::close(fd);
            return false;
        }
        fFd = fd;
        fSize = size;
        // The name is kept for information only, as the folder entry is already gone.
        fFileName = std::move(name);
        return true;
    }
    return false;
}

std::uint8_t* TIEBitmapFileStore::Map(std::int64_t pos, std::int64_t size, TIEDataAccess access) {
    if (size < 0 || pos < 0) return nullptr;
    // A zero size still asks for one byte, so a null result means failure.
    auto* buf = static_cast<std::uint8_t*>(std::calloc(size == 0 ? 1 : static_cast<std::size_t>(size), 1));
    if (buf == nullptr) return nullptr;
    if (IsAllocated() && access.contains(iedRead)) {
        // Only bytes inside the file are read: with 100 bytes, pos 90 and size 20, ten are read
        // and the rest stay zero.
        const std::int64_t avail = std::max<std::int64_t>(0, std::min(size, fSize - pos));
        readAll(fFd, buf, avail, pos);
    }
    fMapped.push_back({pos, size, buf, access});
    return buf;
}

void TIEBitmapFileStore::UnMap(std::uint8_t* p) {
    if (p == nullptr) return;
    auto it = std::find_if(fMapped.rbegin(), fMapped.rend(), [p](const Mapping& m) { return m.buffer == p; });
    if (it == fMapped.rend()) return;
    if (IsAllocated() && it->access.contains(iedWrite)) writeAll(fFd, it->buffer, it->size, it->pos);
    std::free(it->buffer);
    // A reverse iterator's base() is one element further on, hence the std::next.
    fMapped.erase(std::next(it).base());
}

void TIEBitmapFileStore::UnMapAll() {
    while (!fMapped.empty()) UnMap(fMapped.back().buffer);
}

void TIEBitmapFileStore::DeAllocate() {
    UnMapAll();
    if (fFd >= 0) ::close(fFd);
    fFd = -1;
    fSize = 0;
    fFileName.clear();
}

void TIEBitmapFileStore::CopyTo(TIEBitmapFileStore& dest, std::int64_t pos, std::int64_t size) {
    if (!IsAllocated() || !dest.IsAllocated() || &dest == this) return;
    // Pending writes must reach this file before it is read, and dest's old buffers must not be
    // written over the copy later. Pointers mapped from either store are invalid afterwards.
    UnMapAll();
    dest.UnMapAll();
    std::vector<std::uint8_t> chunk(1048576);
    while (size > 0) {
        const std::int64_t n = std::min<std::int64_t>(size, std::int64_t(chunk.size()));
        if (!readAll(fFd, chunk.data(), n, pos) || !writeAll(dest.fFd, chunk.data(), n, pos)) return;
        pos += n;
        size -= n;
    }
}

}  // namespace ie
