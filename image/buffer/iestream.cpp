/*
 * Implements the byte streams the engine reads and writes through: files on POSIX descriptors,
 * growing memory, and buffering wrappers around another stream, followed by copy and alignment
 * helpers. The base class builds size queries and positioned access from Seek, Read and Write, and
 * the file stream replaces them with calls that leave the position alone. The wrappers only refer
 * to the wrapped stream, so it must outlive them, and it should not be used directly while they
 * hold buffered data. Read and Write report trouble as short counts; ReadBuffer and WriteBuffer
 * turn those into exceptions.
 */
#include "image/buffer/iestream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "image/buffer/iepartfile.h"
#include "image/buffer/ietext.h"

namespace ie {

// ---- TIEStream --------------------------------------------------------------

IESize TIEStream::GetSize() {
    // The size is found by moving to the end and back, so the position changes for a moment during
    // the query.
    const IESize pos = Seek(0, soCurrent);
    const IESize size = Seek(0, soEnd);
    Seek(pos, soBeginning);
    return size;
}

void TIEStream::SetSize(IESize) { throw EIEStreamError("Stream size cannot be changed"); }

IESize TIEStream::ReadAt(IESize pos, void* buffer, IESize count) {
    // This version leaves the stream's position after the bytes read. A seek that does not land on
    // pos counts as nothing read.
    if (Seek(pos, soBeginning) != pos) return 0;
    return Read(buffer, count);
}

IESize TIEStream::WriteAt(IESize pos, const void* buffer, IESize count) {
    if (Seek(pos, soBeginning) != pos) return 0;
    return Write(buffer, count);
}

void TIEStream::ReadBuffer(void* buffer, IESize count) {
    // A count of zero or less succeeds without touching the stream.
    if (count > 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TIEStream::WriteBuffer(const void* buffer, IESize count) {
    if (count > 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

// ---- TIEHandleStream --------------------------------------------------------

TIEHandleStream::~TIEHandleStream() {
    if (FHandle >= 0) ::close(FHandle);
}

// Regular files deliver short counts only at the end or on a signal; loop so
// that a short result always means the end or a real failure. op(pointer,
// count, offset done) is one read(2)/write(2)-like call.
template <typename Byte, typename Op>
IESize TransferAll(Byte* p, IESize count, Op op) {
    IESize done = 0;
    while (done < count) {
        // A single call is capped at 1 GiB because the system limits how much one call transfers;
        // a 2.5 GiB request takes at least three turns.
        const ssize_t n = op(p + done, static_cast<std::size_t>(std::min<IESize>(count - done, 1 << 30)), done);
        // An interrupted call moved nothing, so it is repeated from the same offset.
        if (n < 0 && errno == EINTR) continue;
        // Zero is the end of the data and a negative value a failure; both return what was moved
        // before, so the caller sees a short count.
        if (n <= 0) break;
        done += n;
    }
    return done;
}

IESize TIEHandleStream::Read(void* buffer, IESize count) {
    return TransferAll(static_cast<std::uint8_t*>(buffer), count,
                       [&](std::uint8_t* p, std::size_t n, IESize) { return ::read(FHandle, p, n); });
}

IESize TIEHandleStream::Write(const void* buffer, IESize count) {
    return TransferAll(static_cast<const std::uint8_t*>(buffer), count,
                       [&](const std::uint8_t* p, std::size_t n, IESize) { return ::write(FHandle, p, n); });
}

IESize TIEHandleStream::ReadAt(IESize pos, void* buffer, IESize count) {
    if (pos < 0) return 0;
    return TransferAll(static_cast<std::uint8_t*>(buffer), count, [&](std::uint8_t* p, std::size_t n, IESize done) {
        // pread leaves the descriptor's position alone, so positioned and sequential reads do not
        // disturb each other. done shifts the offset when a request needs several calls.
        return ::pread(FHandle, p, n, static_cast<off_t>(pos + done));
    });
}

IESize TIEHandleStream::WriteAt(IESize pos, const void* buffer, IESize count) {
    if (pos < 0) return 0;
    return TransferAll(static_cast<const std::uint8_t*>(buffer), count,
                       [&](const std::uint8_t* p, std::size_t n, IESize done) {
                           return ::pwrite(FHandle, p, n, static_cast<off_t>(pos + done));
                       });
}

IESize TIEHandleStream::Seek(IESize offset, TSeekOrigin origin) {
    int whence = SEEK_SET;
    if (origin == soCurrent) whence = SEEK_CUR;
    else if (origin == soEnd) whence = SEEK_END;
    const off_t r = ::lseek(FHandle, static_cast<off_t>(offset), whence);
    return r < 0 ? -1 : static_cast<IESize>(r);
}

IESize TIEHandleStream::GetSize() {
    struct stat st {};
    // fstat gives the size without moving the position; the seeking version is only the fallback.
    if (::fstat(FHandle, &st) != 0) return TIEStream::GetSize();
    return static_cast<IESize>(st.st_size);
}

void TIEHandleStream::SetSize(IESize newSize) {
    if (newSize < 0 || ::ftruncate(FHandle, static_cast<off_t>(newSize)) != 0)
        throw EIEStreamError(std::system_category().message(newSize < 0 ? EINVAL : errno));
    // The position ends up at the new end of the file, whether it grew or shrank.
    Seek(newSize, soBeginning);
}

// ---- TIEWideFileStream ------------------------------------------------------

namespace {

std::string FullPath(const std::string& name) {
    std::error_code ec;
    // The overload with an error code keeps a path problem from throwing while an error message is
    // being built; the name is then shown as given.
    const auto p = std::filesystem::absolute(std::filesystem::path(name), ec);
    return ec ? name : p.string();
}

[[noreturn]] void RaiseFileError(bool create, const std::string& name, int err) {
    const std::string msg = (create ? "Cannot create file \"" : "Cannot open file \"") + FullPath(name) + "\". " +
                            std::system_category().message(err);
    if (create) throw EFCreateError(msg);
    throw EFOpenError(msg);
}

int OpenFile(const std::string& name, std::uint16_t mode) {
    // fmCreate is compared as a whole value, so no access or share bits are read from it: a
    // created file is opened for reading and writing under an exclusive lock.
    const bool create = mode == fmCreate;
    int flags = O_CLOEXEC;
    int lock = LOCK_EX;
    if (create) {
        // Truncate only once the lock is ours, so that a file another of our
        // streams holds is not cut under it.
        flags |= O_RDWR | O_CREAT;
    } else {
        // The low two bits choose the access (0 read, 1 write, 2 both) and bits 4 to 7 the
        // sharing; an access of 3 is refused before anything is opened.
        const unsigned access = mode & 3u;
        const unsigned share = mode & 0xF0u;
        if (access == 3 || share > fmShareDenyNone) RaiseFileError(false, name, EINVAL);
        flags |= access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
        // Streams that deny only writing take a shared lock and can coexist, deny-none takes no
        // lock, and the other modes lock exclusively. These locks are advisory: they bind only
        // programs that use flock too.
        lock = share == fmShareDenyWrite ? LOCK_SH : share == fmShareDenyNone ? 0 : LOCK_EX;
    }
    int fd;
    do fd = ::open(name.c_str(), flags, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) RaiseFileError(create, name, errno);
    int err = 0;
    struct stat st {};
    // The order matters: the file is emptied only after the folder test and the lock have passed.
    // LOCK_NB makes a conflicting lock fail at once instead of waiting.
    if (::fstat(fd, &st) != 0) err = errno;
    else if (S_ISDIR(st.st_mode)) err = EISDIR;  // a folder is not a file to stream
    else if (lock && ::flock(fd, lock | LOCK_NB) != 0) err = errno;
    else if (create)
        err = IEMakeEmpty(fd);
    // No stream object owns the descriptor yet, so it is closed here, which also drops the lock.
    // err was saved because close may change errno.
    if (err) {
        ::close(fd);
        RaiseFileError(create, name, err);
    }
    return fd;
}

}  // namespace

// The file is opened while the base is being initialised, so a failed open throws before there is
// a descriptor to own; afterwards the base destructor closes it.
TIEWideFileStream::TIEWideFileStream(const std::string& fileName, std::uint16_t mode)
    : TIEHandleStream(OpenFile(fileName, mode)), FFileName(fileName) {}

TIEWideFileStream::TIEWideFileStream(const std::u16string& fileName, std::uint16_t mode)
    : TIEWideFileStream(IEUtf16ToUtf8(fileName), mode) {}

// ---- memory streams ---------------------------------------------------------

namespace {
// The target is not clamped, so a position may lie past the end: with size 10, an offset of 5 from
// soEnd gives 15.
IESize SeekTarget(IESize offset, TSeekOrigin origin, IESize position, IESize size) {
    switch (origin) {
        case soBeginning: return offset;
        case soCurrent: return position + offset;
        case soEnd: return size + offset;
    }
    return position;
}
}  // namespace

IESize TIEMemStream::Seek(IESize offset, TSeekOrigin origin) {
    fPosition = SeekTarget(offset, origin, fPosition, fSize);
    return fPosition;
}

TIEMemoryStream::~TIEMemoryStream() { std::free(fMemory); }

void TIEMemoryStream::Clear() noexcept {
    // The block comes from realloc, so it must go back through free. Clearing the pointer and
    // capacity lets the stream grow again from nothing.
    std::free(fMemory);
    fMemory = nullptr;
    fSize = fCapacity = fPosition = 0;
}

IESize TIEMemoryStream::Seek(IESize offset, TSeekOrigin origin) {
    fPosition = SeekTarget(offset, origin, fPosition, fSize);
    return fPosition;
}

bool TIEMemoryStream::GrowFor(IESize newSize) noexcept {
    if (newSize < 0) return false;
    if (newSize > fCapacity) {
        // Growing by at least half keeps many small writes from reallocating each time, and the
        // result is rounded up to 8 KiB. With capacity 8192 and newSize 8193, half more is 12288,
        // which rounds to 16384.
        IESize cap = std::max<IESize>(newSize, fCapacity + fCapacity / 2);
        cap = (cap + 8191) & ~IESize(8191);
        if (cap < newSize) return false;  // overflow
        auto* p = static_cast<std::uint8_t*>(std::realloc(fMemory, static_cast<std::size_t>(cap)));
        // A failed realloc leaves the old block valid, so the stream keeps its data, size and
        // capacity.
        if (!p) return false;
        fMemory = p;
        fCapacity = cap;
    }
    // Zeroing starts at the old size, not the old capacity, so bytes left behind by an earlier
    // shrink do not reappear.
    if (newSize > fSize) std::memset(fMemory + fSize, 0, static_cast<std::size_t>(newSize - fSize));
    fSize = newSize;
    return true;
}

void TIEMemoryStream::SetSize(IESize newSize) {
    if (newSize < 0) throw EIEStreamError("Invalid stream size");
    if (newSize > fSize) {
        if (!GrowFor(newSize)) throw EIEStreamError("Out of memory while expanding memory stream");
    } else {
        // Shrinking keeps the memory, so a later growth within the capacity needs no allocation.
        fSize = newSize;
    }
    if (fPosition > fSize) fPosition = fSize;
}

// ---- TIEBufferedReadStream --------------------------------------------------

TIEBufferedReadStream::TIEBufferedReadStream(TIEStream& inputStream, std::int32_t bufferSize,
                                             bool useRelativePosition)
    : fStream(inputStream), fBufferSize(bufferSize < 0 ? 0 : bufferSize) {
    const IESize start = fStream.Position();
    // With relative positions, offsets count from where the wrapped stream stood: starting at 100
    // in a stream of 500 bytes, position 0 is byte 100 and the size reads 400.
    fRelativePosition = useRelativePosition ? start : 0;
    // The size is taken once here when buffering is on, so later growth of the wrapped stream is
    // not seen.
    fSize = fStream.Size();
    fPosition = start;
    if (fBufferSize > 0) {
        fMemory.reset(new std::uint8_t[static_cast<std::size_t>(fBufferSize)]);
        FillBuffer();
    }
}

TIEBufferedReadStream::~TIEBufferedReadStream() {
    // With buffering off the wrapped stream already stands where it should.
    if (fBufferSize > 0) {
        try {
            // Filling the buffer reads ahead, so the wrapped stream is put back to the first byte
            // not yet consumed, for code that goes on reading it directly.
            fStream.Seek(fPosition, soBeginning);
        } catch (const std::exception&) {
            // A destructor cannot report; the wrapped stream's own position
            // is then where the reading stopped.
        }
    }
}

// The buffer then holds the bytes from fPosition on, as many as the wrapped
// stream really delivered.
void TIEBufferedReadStream::FillBuffer() {
    fPositionBuf = 0;
    fBufferLen = 0;
    const IESize want = std::min<IESize>(fBufferSize, fSize - fPosition);
    if (want <= 0) return;
    const IESize got = fStream.ReadAt(fPosition, fMemory.get(), want);
    // The clamp turns a negative result into an empty buffer.
    fBufferLen = static_cast<std::int32_t>(std::clamp<IESize>(got, 0, want));
}

IESize TIEBufferedReadStream::ReadSlow(void* buffer, IESize count) {
    if (fBufferSize == 0) return fStream.Read(buffer, count);
    fOverPosition = false;
    // A request past the end is cut and flagged: with size 100, position 90 and count 20, ten
    // bytes are read and fOverPosition is set.
    if (fSize - fPosition < count) {
        fOverPosition = true;
        count = std::max<IESize>(0, fSize - fPosition);
    }
    if (count < 1) return 0;
    auto* dst = static_cast<std::uint8_t*>(buffer);
    IESize done = 0;
    for (;;) {
        // fPosition is the absolute position of the byte at fPositionBuf, so the two advance
        // together. With 100 bytes buffered, a buffer of 1024 and a request of 5000, 100 are
        // copied here and the other 4900 are read directly below.
        const IESize n = std::min<IESize>(count - done, fBufferLen - fPositionBuf);
        if (n > 0) {
            std::memcpy(dst + done, fMemory.get() + fPositionBuf, static_cast<std::size_t>(n));
            fPositionBuf += static_cast<std::int32_t>(n);
            fPosition += n;
            done += n;
        }
        if (done == count) return done;
        if (count - done >= fBufferSize) {
            // Whole buffers' worth go straight to the caller, in one call to
            // the wrapped stream instead of one per buffer and a copy each.
            const IESize want = count - done;
            const IESize got = std::clamp<IESize>(fStream.ReadAt(fPosition, dst + done, want), 0, want);
            fPosition += got;
            done += got;
            // The buffered bytes now lie before fPosition, so the buffer is marked empty and the
            // next small read refills it.
            fPositionBuf = 0;
            fBufferLen = 0;
            if (got < want) fOverPosition = true;
            return done;
        }
        FillBuffer();
        if (fBufferLen == 0) {
            // The wrapped stream delivered less than its size promised.
            fOverPosition = true;
            return done;
        }
    }
}

IESize TIEBufferedReadStream::Write(const void*, IESize) {
    throw EIEException("TIEBufferedReadStream cannot write!");
}

IESize TIEBufferedReadStream::Seek(IESize offset, TSeekOrigin origin) {
    if (fBufferSize == 0) return fStream.Seek(offset, origin);
    fOverPosition = false;
    IESize target = fPosition;
    switch (origin) {
        case soBeginning: target = offset + fRelativePosition; break;
        case soCurrent: target = fPosition + offset; break;
        // The sign is ignored here: offsets of 10 and -10 both mean ten bytes before the end.
        case soEnd: target = fSize - (offset < 0 ? -offset : offset); break;
    }
    if (target < 0) target = 0;
    // Landing exactly on the end also sets fOverPosition, not just going past it.
    if (target >= fSize) {
        target = fSize;
        fOverPosition = true;
    }
    // The buffer starts at fPosition - fPositionBuf, which gives the target's place in it. With
    // fPosition 1000 and fPositionBuf 200, target 900 has index 100 and needs no read; an index
    // equal to fBufferLen stands just behind the data, and the next read refills.
    const IESize index = target + fPositionBuf - fPosition;
    if (index >= 0 && index <= fBufferLen) {
        fPositionBuf = static_cast<std::int32_t>(index);
        fPosition = target;
    } else {
        fPosition = target;
        FillBuffer();
    }
    return fPosition - fRelativePosition;
}

IESize TIEBufferedReadStream::GetSize() {
    if (fBufferSize == 0) return fStream.GetSize();
    return fSize - fRelativePosition;
}

// ---- TIEBufferedWriteStream -------------------------------------------------

TIEBufferedWriteStream::TIEBufferedWriteStream(TIEStream& inputStream, std::int32_t bufferSize)
    : fStream(inputStream), fBufferSize(bufferSize < 0 ? 0 : bufferSize) {
    if (fBufferSize > 0) fMemory.reset(new std::uint8_t[static_cast<std::size_t>(fBufferSize)]);
}

TIEBufferedWriteStream::~TIEBufferedWriteStream() {
    try {
        Flush();
    } catch (const std::exception&) {
        // A destructor cannot report: writers that must know call Flush
        // themselves before the stream goes.
    }
}

IESize TIEBufferedWriteStream::Read(void*, IESize) { throw EIEException("TIEBufferedWriteStream cannot read!"); }

bool TIEBufferedWriteStream::Flush() {
    if (fFailed) return false;
    if (fBufferPos > 0) {
        const IESize n = fBufferPos;
        // The count is reset before the write, so if the write throws, the destructor's Flush does
        // not send the same bytes again.
        fBufferPos = 0;
        // A short write leaves a gap in the output. The flag is not cleared here, and later
        // flushes, buffered writes and seeks fail instead of continuing after it.
        if (fStream.Write(fMemory.get(), n) != n) fFailed = true;
    }
    return !fFailed;
}

IESize TIEBufferedWriteStream::WriteSlow(const void* buffer, IESize count) {
    if (fFailed || count <= 0) return 0;
    if (fBufferSize == 0) return fStream.Write(buffer, count);
    auto* src = static_cast<const std::uint8_t*>(buffer);
    IESize done = 0;
    while (done < count) {
        // A full buffer is flushed at the end of each turn, so there is room for at least one byte
        // here. With 900 of 1000 bytes held, a write of 250 adds 100, flushes, and keeps 150.
        const IESize n = std::min<IESize>(count - done, fBufferSize - fBufferPos);
        std::memcpy(fMemory.get() + fBufferPos, src + done, static_cast<std::size_t>(n));
        fBufferPos += static_cast<std::int32_t>(n);
        done += n;
        // Zero is returned even when earlier parts of this call have already reached the wrapped
        // stream.
        if (fBufferPos == fBufferSize && !Flush()) return 0;
    }
    return count;
}

IESize TIEBufferedWriteStream::Seek(IESize offset, TSeekOrigin origin) {
    if (fFailed) return -1;
    // Asking for the position does not flush: the pending bytes are added to the wrapped position,
    // so 4096 with 10 bytes held gives 4106.
    if (offset == 0 && origin == soCurrent) {
        const IESize base = fStream.Seek(0, soCurrent);
        return base < 0 ? base : base + fBufferPos;
    }
    // Pending bytes belong at the old position, so they must be written before the wrapped stream
    // moves.
    if (!Flush()) return -1;
    return fStream.Seek(offset, origin);
}

IESize TIEBufferedWriteStream::GetSize() {
    // The wrapped stream does not yet count the pending bytes, so they are written first.
    if (!Flush()) return -1;
    return fStream.GetSize();
}

// ---- routines ---------------------------------------------------------------

IESize IESafeStreamWrite(TIEStream& stream, bool& aborting, const void* buffer, IESize count) {
    const IESize n = stream.Write(buffer, count);
    // The flag is set but not cleared, so a caller can make a run of writes and test it once at
    // the end.
    if (n < count) aborting = true;
    return n;
}

IESize IEStreamWordAlign(TIEStream& stream, bool& aborting) {
    const IESize pos = stream.Position();
    // An odd position gets one zero byte, so 13 becomes 14. The even position is returned even if
    // that write fails; aborting tells of it.
    if (pos & 1) {
        const std::uint8_t zero = 0;
        IESafeStreamWrite(stream, aborting, &zero, 1);
        return pos + 1;
    }
    return pos;
}

IESize IECopyStream(TIEStream& dest, TIEStream& source, IESize count) {
    constexpr IESize kMaxBlock = 0x2FFFF;
    // A count of 0 means the whole source from its beginning; another count copies from the
    // current position.
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    // A known size limits the count to what is left. Without one the count stands, and a source
    // that ends early makes ReadBuffer throw.
    if (source.HasKnownSize()) count = std::max<IESize>(0, std::min(count, source.Size() - source.Position()));
    if (count <= 0) return std::max<IESize>(count, 0);
    // 400000 bytes go as two blocks of 196607 and one of 6786; a smaller copy allocates only what
    // it needs.
    const IESize block = std::min(count, kMaxBlock);
    std::unique_ptr<std::uint8_t[]> buf(new std::uint8_t[static_cast<std::size_t>(block)]);
    for (IESize done = 0; done < count;) {
        const IESize n = std::min(block, count - done);
        // Both calls throw on a short transfer, so a normal return means all count bytes were
        // copied.
        source.ReadBuffer(buf.get(), n);
        dest.WriteBuffer(buf.get(), n);
        done += n;
    }
    return count;
}

int IETIFFTypeSize(int fieldType) noexcept {
    // The field type is the index: type 3 gives 2 bytes and type 12 gives 8. Entry 0 only fills
    // the place before type 1, and types outside 1 to 18 give 0.
    static constexpr std::uint8_t kSizes[19] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 1, 1, 8, 8, 8};
    return fieldType >= 1 && fieldType <= 18 ? kSizes[fieldType] : 0;
}

}  // namespace ie
