// Byte streams. Every loader and saver reads and writes through TIEStream;
// the concrete streams here are files (UTF-8 names), caller memory, growable
// memory and the two buffered wrappers that codecs sit on.
//
// Speed: the buffered streams and the memory streams are final classes whose
// Read/Write/ReadByte are inline, so a codec that holds the concrete type
// pays no virtual call per byte. The byte-order helpers are templates for the
// same reason.
#pragma once

#include <concepts>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "image/buffer/ieexception.h"
#include "image/buffer/ienumerics.h"

namespace ie {

enum class TSeekOrigin : std::int32_t { soBeginning = 0, soCurrent = 1, soEnd = 2 };
using enum TSeekOrigin;

// Stream failures. EReadError/EWriteError are what ReadBuffer, WriteBuffer
// and IECopyStream raise when fewer bytes than asked were moved.
class EIEStreamError : public EIEException {
public:
    using EIEException::EIEException;
};
class EReadError : public EIEStreamError {
public:
    using EIEStreamError::EIEStreamError;
};
class EWriteError : public EIEStreamError {
public:
    using EIEStreamError::EIEStreamError;
};
class EFCreateError : public EIEStreamError {
public:
    using EIEStreamError::EIEStreamError;
};
class EFOpenError : public EIEStreamError {
public:
    using EIEStreamError::EIEStreamError;
};

class TIEStream {
public:
    TIEStream() = default;
    TIEStream(const TIEStream&) = delete;
    TIEStream& operator=(const TIEStream&) = delete;
    virtual ~TIEStream() = default;

    // Returns the number of bytes moved; fewer than count means the end of
    // the data (read) or a failure (write). Never negative.
    virtual IESize Read(void* buffer, IESize count) = 0;
    virtual IESize Write(const void* buffer, IESize count) = 0;
    // Returns the new position, or -1 when the stream cannot seek there.
    virtual IESize Seek(IESize offset, TSeekOrigin origin) = 0;
    virtual IESize GetSize();
    // Raises EIEStreamError when the size cannot be changed.
    virtual void SetSize(IESize newSize);
    // False for streams whose size cannot be asked (coders that produce or
    // consume data on the fly); IECopyStream then trusts the caller's count.
    virtual bool HasKnownSize() const { return true; }

    // Positioned transfers for random access (the row store). The position
    // afterwards is unspecified; file streams do them without moving it.
    virtual IESize ReadAt(IESize pos, void* buffer, IESize count);
    virtual IESize WriteAt(IESize pos, const void* buffer, IESize count);

    IESize Position() { return Seek(0, soCurrent); }
    void SetPosition(IESize pos) { Seek(pos, soBeginning); }
    IESize Size() { return GetSize(); }

    // All-or-raise forms: EReadError "Stream read error", EWriteError
    // "Stream write error".
    void ReadBuffer(void* buffer, IESize count);
    void WriteBuffer(const void* buffer, IESize count);
};
// The name the rest of the engine's interfaces use for "any stream".
using TStream = TIEStream;

// A stream over an operating-system file descriptor, owned.
class TIEHandleStream : public TIEStream {
public:
    explicit TIEHandleStream(int handle) noexcept : FHandle(handle) {}
    ~TIEHandleStream() override;

    IESize Read(void* buffer, IESize count) override;
    IESize Write(const void* buffer, IESize count) override;
    IESize Seek(IESize offset, TSeekOrigin origin) override;
    IESize GetSize() override;
    // Position ends at newSize, as after seeking there.
    void SetSize(IESize newSize) override;
    IESize ReadAt(IESize pos, void* buffer, IESize count) override;
    IESize WriteAt(IESize pos, const void* buffer, IESize count) override;

    int Handle() const noexcept { return FHandle; }

protected:
    int FHandle = -1;
};

// Open modes of TIEWideFileStream.
inline constexpr std::uint16_t fmCreate = 0xFF00;
inline constexpr std::uint16_t fmOpenRead = 0x0000;
inline constexpr std::uint16_t fmOpenWrite = 0x0001;
inline constexpr std::uint16_t fmOpenReadWrite = 0x0002;
inline constexpr std::uint16_t fmShareCompat = 0x0000;
inline constexpr std::uint16_t fmShareExclusive = 0x0010;
inline constexpr std::uint16_t fmShareDenyWrite = 0x0020;
inline constexpr std::uint16_t fmShareDenyRead = 0x0030;
inline constexpr std::uint16_t fmShareDenyNone = 0x0040;

// A file by name (UTF-8, or UTF-16 converted). fmCreate creates or
// truncates; any other mode opens an existing file with the access of the
// low two bits. Sharing is an advisory whole-file lock: exclusive and
// deny-read modes take an exclusive lock, deny-write a shared one, deny-none
// none, so two of our streams conflict where the sharing modes would.
// Raises EFCreateError "Cannot create file \"%s\". %s" or EFOpenError
// "Cannot open file \"%s\". %s" (full path, system message).
class TIEWideFileStream final : public TIEHandleStream {
public:
    TIEWideFileStream(const std::string& fileName, std::uint16_t mode);
    TIEWideFileStream(const std::u16string& fileName, std::uint16_t mode);

    const std::string& FileName() const noexcept { return FFileName; }

private:
    std::string FFileName;
};

// Read-only stream over a caller's memory block, which must outlive it.
// Writes write nothing, SetSize does nothing.
class TIEMemStream final : public TIEStream {
public:
    TIEMemStream(const void* ptr, IESize size) noexcept
        : fMemory(static_cast<const std::uint8_t*>(ptr)), fSize(size < 0 ? 0 : size) {}

    IESize Read(void* buffer, IESize count) final {
        const IESize n = Available(count);
        if (n > 0) {
            std::memcpy(buffer, fMemory + fPosition, static_cast<std::size_t>(n));
            fPosition += n;
        }
        return n;
    }
    IESize Write(const void*, IESize) final { return 0; }
    IESize Seek(IESize offset, TSeekOrigin origin) final;
    IESize GetSize() final { return fSize; }
    void SetSize(IESize) final {}
    IESize ReadAt(IESize pos, void* buffer, IESize count) final {
        fPosition = pos;
        return Read(buffer, count);
    }

    // One byte, or -1 at the end.
    int ReadByte() noexcept { return fPosition >= 0 && fPosition < fSize ? fMemory[fPosition++] : -1; }
    const std::uint8_t* Memory() const noexcept { return fMemory; }

private:
    IESize Available(IESize count) const noexcept {
        if (fPosition < 0 || count <= 0) return 0;
        const IESize rest = fSize - fPosition;
        return rest <= 0 ? 0 : (count < rest ? count : rest);
    }
    const std::uint8_t* fMemory;
    IESize fSize;
    IESize fPosition = 0;
};

// Growable memory stream that owns its bytes. Bytes between the old end and
// a write past it read as zero. A write that cannot grow the block writes
// nothing and returns 0.
class TIEMemoryStream final : public TIEStream {
public:
    TIEMemoryStream() = default;
    ~TIEMemoryStream() override;

    IESize Read(void* buffer, IESize count) final {
        if (fPosition < 0 || count <= 0 || fPosition >= fSize) return 0;
        const IESize n = count < fSize - fPosition ? count : fSize - fPosition;
        std::memcpy(buffer, fMemory + fPosition, static_cast<std::size_t>(n));
        fPosition += n;
        return n;
    }
    IESize Write(const void* buffer, IESize count) final {
        if (count <= 0 || fPosition < 0) return 0;
        if (count > fSize - fPosition && !GrowFor(fPosition + count)) return 0;
        std::memcpy(fMemory + fPosition, buffer, static_cast<std::size_t>(count));
        fPosition += count;
        return count;
    }
    IESize Seek(IESize offset, TSeekOrigin origin) final;
    IESize GetSize() final { return fSize; }
    // Raises EIEStreamError when the memory cannot be had. The position is
    // kept unless it lies past the new end.
    void SetSize(IESize newSize) final;
    IESize ReadAt(IESize pos, void* buffer, IESize count) final {
        fPosition = pos;
        return Read(buffer, count);
    }
    IESize WriteAt(IESize pos, const void* buffer, IESize count) final {
        fPosition = pos;
        return Write(buffer, count);
    }

    int ReadByte() noexcept { return fPosition >= 0 && fPosition < fSize ? fMemory[fPosition++] : -1; }
    std::uint8_t* Memory() noexcept { return fMemory; }
    const std::uint8_t* Memory() const noexcept { return fMemory; }
    void Clear() noexcept;

private:
    bool GrowFor(IESize newSize) noexcept;
    std::uint8_t* fMemory = nullptr;
    IESize fSize = 0;
    IESize fCapacity = 0;
    IESize fPosition = 0;
};

// A read-only buffered view of another stream from its current position,
// used for one parse. Reading past the end delivers fewer bytes and sets
// OverPosition; so does a refill that the underlying stream cannot deliver.
// Positions are relative to the start position when useRelativePosition is
// set. Destruction leaves the underlying stream just after the bytes
// consumed. A buffer size of 0 passes every call through.
class TIEBufferedReadStream final : public TIEStream {
public:
    TIEBufferedReadStream(TIEStream& inputStream, std::int32_t bufferSize, bool useRelativePosition);
    ~TIEBufferedReadStream() override;

    IESize Read(void* buffer, IESize count) final {
        if (fBufferSize > 0 && count > 0 && count <= fBufferLen - fPositionBuf) {
            std::memcpy(buffer, fMemory.get() + fPositionBuf, static_cast<std::size_t>(count));
            fPositionBuf += static_cast<std::int32_t>(count);
            fPosition += count;
            fOverPosition = false;
            return count;
        }
        return ReadSlow(buffer, count);
    }
    // One byte, or -1 when none is left (OverPosition is then set).
    int ReadByte() {
        std::uint8_t b;
        return Read(&b, 1) == 1 ? b : -1;
    }
    // Raises EIEException "TIEBufferedReadStream cannot write!".
    IESize Write(const void* buffer, IESize count) final;
    IESize Seek(IESize offset, TSeekOrigin origin) final;
    IESize GetSize() final;

    bool OverPosition() const noexcept { return fOverPosition; }

private:
    IESize ReadSlow(void* buffer, IESize count);
    void FillBuffer();

    TIEStream& fStream;
    std::int32_t fBufferSize;
    std::unique_ptr<std::uint8_t[]> fMemory;
    std::int32_t fBufferLen = 0;  // bytes actually held
    IESize fPosition;
    std::int32_t fPositionBuf = 0;
    IESize fSize;
    IESize fRelativePosition;
    bool fOverPosition = false;
};

// A write-only buffered wrapper. Bytes reach the underlying stream in
// blocks of bufferSize, on Seek and on destruction (or Flush). A block the
// underlying stream does not take completely puts the stream in a failed
// state: the write that hit it and every later write return 0, Flush returns
// false, Seek returns -1, and Failed() stays true. Callers that need to know
// about the last block call Flush() before destroying the stream.
class TIEBufferedWriteStream final : public TIEStream {
public:
    TIEBufferedWriteStream(TIEStream& inputStream, std::int32_t bufferSize);
    ~TIEBufferedWriteStream() override;

    // Raises EIEException "TIEBufferedWriteStream cannot read!".
    IESize Read(void* buffer, IESize count) final;
    IESize Write(const void* buffer, IESize count) final {
        if (count > 0 && count <= fBufferSize - fBufferPos && !fFailed) {
            std::memcpy(fMemory.get() + fBufferPos, buffer, static_cast<std::size_t>(count));
            fBufferPos += static_cast<std::int32_t>(count);
            if (fBufferPos < fBufferSize) return count;
            return Flush() ? count : 0;
        }
        return WriteSlow(buffer, count);
    }
    // Seeking 0 from the current position only reports where the next byte
    // will go; every other seek flushes first.
    IESize Seek(IESize offset, TSeekOrigin origin) final;
    IESize GetSize() final;

    bool Flush();
    bool Failed() const noexcept { return fFailed; }

private:
    IESize WriteSlow(const void* buffer, IESize count);

    TIEStream& fStream;
    std::unique_ptr<std::uint8_t[]> fMemory;
    std::int32_t fBufferSize;
    std::int32_t fBufferPos = 0;
    bool fFailed = false;
};

// ---- byte order -----------------------------------------------------------

constexpr std::uint16_t IECondSwapWord(std::uint16_t v, bool bigEndian) noexcept {
    return bigEndian ? static_cast<std::uint16_t>(__builtin_bswap16(v)) : v;
}
constexpr std::uint32_t IECondSwapDWord(std::uint32_t v, bool bigEndian) noexcept {
    return bigEndian ? __builtin_bswap32(v) : v;
}
constexpr std::uint64_t IECondSwapInt64(std::uint64_t v, bool bigEndian) noexcept {
    return bigEndian ? __builtin_bswap64(v) : v;
}

namespace detail {
template <typename T, typename S>
inline T IEStreamReadValue(S& stream, bool bigEndian, bool* complete) {
    std::uint8_t b[sizeof(T)] = {};
    const IESize got = stream.Read(b, sizeof(T));
    if (complete) *complete = got == static_cast<IESize>(sizeof(T));
    T v = 0;
    // Assemble little-endian explicitly: the host order does not matter.
    for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(static_cast<T>(b[i]) << (8 * i));
    if constexpr (sizeof(T) == 2) return IECondSwapWord(v, bigEndian);
    if constexpr (sizeof(T) == 4) return IECondSwapDWord(v, bigEndian);
    if constexpr (sizeof(T) == 8) return IECondSwapInt64(v, bigEndian);
}
}  // namespace detail

// Read 2, 4 or 8 bytes in the given byte order. Bytes the stream does not
// have read as 0; *complete (when given) tells whether all arrived. Pass the
// concrete stream type to avoid the virtual call.
template <std::derived_from<TIEStream> S>
inline std::uint16_t IEStreamReadWord(S& stream, bool bigEndian, bool* complete = nullptr) {
    return detail::IEStreamReadValue<std::uint16_t>(stream, bigEndian, complete);
}
template <std::derived_from<TIEStream> S>
inline std::uint32_t IEStreamReadDWord(S& stream, bool bigEndian, bool* complete = nullptr) {
    return detail::IEStreamReadValue<std::uint32_t>(stream, bigEndian, complete);
}
template <std::derived_from<TIEStream> S>
inline std::uint64_t IEStreamReadInt64(S& stream, bool bigEndian, bool* complete = nullptr) {
    return detail::IEStreamReadValue<std::uint64_t>(stream, bigEndian, complete);
}

// Writes buffer; a stream that takes fewer bytes than count sets the abort
// flag (never clears it). Returns what the stream reported. The pointer form
// tolerates a missing flag.
IESize IESafeStreamWrite(TIEStream& stream, bool& aborting, const void* buffer, IESize count);
inline IESize IESafeStreamWrite(TIEStream& stream, bool* aborting, const void* buffer, IESize count) {
    bool dummy = false;
    return IESafeStreamWrite(stream, aborting ? *aborting : dummy, buffer, count);
}

// Write 2, 4 or 8 bytes in the given byte order through IESafeStreamWrite.
template <typename T>
    requires(std::same_as<T, std::uint16_t> || std::same_as<T, std::uint32_t> || std::same_as<T, std::uint64_t>)
inline void IEStreamWriteValue(TIEStream& stream, T value, bool bigEndian, bool& aborting) {
    std::uint8_t b[sizeof(T)];
    for (std::size_t i = 0; i < sizeof(T); ++i)
        b[bigEndian ? sizeof(T) - 1 - i : i] = static_cast<std::uint8_t>(value >> (8 * i));
    IESafeStreamWrite(stream, aborting, b, sizeof(T));
}
inline void IEStreamWriteWord(TIEStream& s, std::uint16_t v, bool bigEndian, bool& aborting) {
    IEStreamWriteValue(s, v, bigEndian, aborting);
}
inline void IEStreamWriteDWord(TIEStream& s, std::uint32_t v, bool bigEndian, bool& aborting) {
    IEStreamWriteValue(s, v, bigEndian, aborting);
}
inline void IEStreamWriteInt64(TIEStream& s, std::uint64_t v, bool bigEndian, bool& aborting) {
    IEStreamWriteValue(s, v, bigEndian, aborting);
}

// When the position is odd, writes one zero byte; returns the (even)
// position.
IESize IEStreamWordAlign(TIEStream& stream, bool& aborting);

// Copies count bytes from source's position to dest; 0 means the whole
// source from its start. The count is cut to what the source holds (unless
// its size is unknown). Moves at most 196,607 bytes per call; raises
// EReadError/EWriteError on a short transfer. Returns the count copied.
IESize IECopyStream(TIEStream& dest, TIEStream& source, IESize count);

// Size in bytes of one value of a TIFF field type (1..18), else 0.
int IETIFFTypeSize(int fieldType) noexcept;

}  // namespace ie
