// The temporary-file row store behind file-located images: one temporary
// file per image. A file whose blocks could be reserved is mapped into the
// address space whole, and Map hands out pointers into that view: the
// kernel pages rows in and out, so a row costs no system call and a page
// rendered in bands no longer pays a read and a write per row. Otherwise
// (memory stream, a file system that cannot reserve, no address space left)
// ranges are copied into heap buffers on demand and written back when
// released (UnMap).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/buffer/iestream.h"

namespace ie {

// Failure to create a file ("Unable to create " + name); ErrorCode is errno.
class EInOutError : public EIEException {
public:
    EInOutError(const std::string& msg, int errorCode) : EIEException(msg), fErrorCode(errorCode) {}
    int ErrorCode() const noexcept { return fErrorCode; }

private:
    int fErrorCode;
};

// A file created new and private (mode 0600, never through a link, never an
// existing file) whose name is removed at once: the data lives until the
// handle is closed, and nothing stays behind however the process ends.
class TIETemporaryFileStream final : public TIEHandleStream {
public:
    explicit TIETemporaryFileStream(const std::string& fileName);
};

// Closes the large viewed stores the calling thread keeps for its next
// images (the last two it let go, of 4 to 256 MB, reused for an image of the
// same size and folder, cleared); they close anyway when the thread ends.
void IEReleaseParkedFileStores() noexcept;

class TIEFileBuffer {
public:
    TIEFileBuffer() = default;
    ~TIEFileBuffer();
    TIEFileBuffer(const TIEFileBuffer&) = delete;
    TIEFileBuffer& operator=(const TIEFileBuffer&) = delete;

    bool IsAllocated() const noexcept { return fSimFile != nullptr; }
    // The name the file was created under (already removed from its folder).
    const std::string& FileName() const noexcept { return fFileName; }

    // Drops any previous file and creates a fresh one of inSize bytes in the
    // default temporary folder, named descriptor + "-" + 8 hex digits +
    // ".tmp" (or growable memory when useDisk is false). False on any
    // failure, with nothing allocated.
    bool AllocateFile(IESize inSize, const std::string& descriptor, bool useDisk = true);
    // Releases every mapping first (their pointers become invalid). Raises
    // EIEStreamError when the size cannot be set.
    void ReAllocateFile(IESize newSize);
    // True while the file is mapped whole (Map returns pointers into it).
    bool IsViewed() const noexcept { return fView != nullptr; }
    // Writes size bytes at the place `at` of the view through the file
    // itself: a fresh view's pages each cost a fault the first time they
    // are written, and on some virtual machines that costs several times
    // the copy, while a write reaches the same pages without any. Safe from
    // several threads at once for places apart. False when `at` is not in
    // the view or the write falls short.
    bool WriteInView(const std::uint8_t* at, const void* data, IESize size) noexcept;
    // Says the view's rows will come through WriteInView: their pages are
    // then not brought in ahead.
    void ExpectWritesInView() noexcept { fPopulatePending = false; }
    // Whether the view's pages are still to be brought in for writing at
    // the first row handed out.
    bool ViewPopulatePending() const noexcept { return fPopulatePending; }
    // Reads size bytes at pos of a viewed file through the file, the view's
    // pages untouched (every write through the view has reached the file).
    // Safe from several threads at once. False on a short read.
    bool ReadBesideView(IESize pos, void* data, IESize size) const noexcept;
    // Writes size bytes at pos of a viewed file through the file.
    bool WriteBesideView(IESize pos, const void* data, IESize size) noexcept;

    // inSize bytes for [inPos, inPos + inSize). Inside the view: the file's
    // own bytes, every write reaching the file at once, whatever readIn and
    // writeBack say. Otherwise a heap buffer, filled from the file when
    // readIn is set (zeros when not, so that bytes a writer leaves alone
    // never carry stale heap contents into the file) and written back on
    // UnMap when writeBack is set. nullptr when the buffer cannot be had or
    // the bytes cannot be read.
    std::uint8_t* Map(IESize inPos, IESize inSize, bool readIn, bool writeBack);
    // Releases a mapped buffer (nothing for nullptr or a foreign pointer).
    // False when its bytes had to be written back and could not be.
    bool UnMap(void* ptr);
    // Releases every mapping, newest first; false when any write-back failed.
    bool UnMapAll();
    void DeAllocate();

    // Copies bytes between stores without mapping (1 MiB chunks); both
    // stores' mappings are released first. False when not both allocated
    // or a transfer falls short.
    bool CopyTo(TIEFileBuffer& dest, IESize inPos, IESize inSize);
    // Copies to a stream; raises EReadError/EWriteError on a short transfer.
    void CopyTo(TIEStream& dest, IESize inPos, IESize inSize);
    // Writes size bytes at destPos; false on a short write.
    bool CopyFrom(IESize destPos, const void* source, IESize size);

    std::size_t MappedCount() const noexcept { return fMapped.size(); }

    // Whether the file's first total bytes are the n-byte row pattern over
    // and over, as NoteFill said, with nothing written to the file or handed
    // out for writing since: a page cleared twice over (after it is saved,
    // and before the next one comes) is written once.
    bool HoldsFill(const std::uint8_t* row, IESize n, IESize total) const noexcept;
    // Says the file's first total bytes were just written as the pattern.
    void NoteFill(const std::uint8_t* row, IESize n, IESize total);

private:
    struct TMapping {
        IESize pos;
        IESize size;
        std::uint8_t* buffer;
        bool writeBack;
        bool inView;
    };
    bool Release(std::size_t index);
    // Maps the whole file when its blocks are reserved; no view otherwise.
    void OpenView(IESize size);
    void CloseView() noexcept;
    void PopulateIfPending() noexcept;

    std::unique_ptr<TIEStream> fSimFile;
    std::string fFileName;
    std::vector<TMapping> fMapped;
    std::uint8_t* fView = nullptr;
    IESize fViewSize = 0;
    // The view's pages are brought in for writing at the first row handed out.
    bool fPopulatePending = false;
    // The fill the file holds (NoteFill), while fFillHeld; any write, any
    // block handed out and any change of store clears fFillHeld, writes
    // through the view from several threads at once included.
    std::atomic<bool> fFillHeld{false};
    std::vector<std::uint8_t> fFillRow;
    IESize fFillTotal = 0;
    void ForgetFill() noexcept { fFillHeld.store(false, std::memory_order_relaxed); }
};

}  // namespace ie
