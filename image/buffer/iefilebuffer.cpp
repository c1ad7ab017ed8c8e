#include "image/buffer/iefilebuffer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "image/buffer/iefiles.h"
#include "image/buffer/iesystem.h"

namespace ie {

namespace {
int CreatePrivateFile(const std::string& name) {
    int fd;
    do fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) throw EInOutError("Unable to create " + name, errno);
    // Delete-on-close: the open handle keeps the data.
    ::unlink(name.c_str());
    return fd;
}

// Reserves the file's blocks so that a full disk fails here rather than on a
// later row write. A file system that cannot reserve is told apart: the file
// still works through reads and writes, but must never be written through a
// view, where a full disk would end the process.
enum class TReserve { Reserved, Unsupported, Failed };
TReserve Reserve(int fd, IESize size) {
    if (size <= 0) return TReserve::Unsupported;
    if (::fallocate(fd, 0, 0, static_cast<off_t>(size)) == 0) return TReserve::Reserved;
    return errno == EOPNOTSUPP ? TReserve::Unsupported : TReserve::Failed;
}
// The last large viewed stores a thread lets go, kept for its next images
// of the same size. A view's pages cost a fault each the first time they are
// written, however they were brought in; a batch makes page after page of
// one size, and a kept view takes the next one at the cost of clearing it.
struct TParkedStore {
    std::unique_ptr<TIEStream> File;
    std::string Name;
    std::string Folder;  // the folder it was made in
    std::uint8_t* View = nullptr;
    IESize Size = 0;
};
constexpr std::size_t kParkedStores = 2;
constexpr IESize kParkMinBytes = IESize{4} << 20;
constexpr IESize kParkMostBytes = IESize{256} << 20;

struct TParkedStores {
    std::vector<TParkedStore> Stores;  // most recently let go first
    bool Closed = false;               // the thread is ending
    void DropLast() noexcept {
        TParkedStore& p = Stores.back();
        ::munmap(p.View, static_cast<std::size_t>(p.Size));
        Stores.pop_back();
    }
    void DropAll() noexcept {
        while (!Stores.empty()) DropLast();
    }
    ~TParkedStores() {
        Closed = true;
        DropAll();
    }
};
thread_local TParkedStores tParked;

std::string FolderOf(const std::string& name) {
    const auto slash = name.find_last_of('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// The descriptor a store's name was made with: the file name up to its
// last "-".
std::string DescriptorOf(const std::string& name) {
    const std::string file = name.substr(FolderOf(name).size());
    const auto dash = file.find_last_of('-');
    return dash == std::string::npos ? file : file.substr(0, dash);
}
}  // namespace

void IEReleaseParkedFileStores() noexcept { tParked.DropAll(); }

TIETemporaryFileStream::TIETemporaryFileStream(const std::string& fileName)
    : TIEHandleStream(CreatePrivateFile(fileName)) {}

TIEFileBuffer::~TIEFileBuffer() { DeAllocate(); }

bool TIEFileBuffer::AllocateFile(IESize inSize, const std::string& descriptor, bool useDisk) {
    DeAllocate();
    if (inSize < 0) return false;
    try {
        std::unique_ptr<TIEStream> s;
        if (useDisk && inSize >= kParkMinBytes && !tParked.Closed && !tParked.Stores.empty()) {
            // A kept store of this size, made in the folder a new one would
            // be, under the same descriptor: cleared, it is as good as new.
            const std::string name = IEMakeTempFileName(descriptor, "", "");
            auto& stores = tParked.Stores;
            for (auto it = stores.begin(); it != stores.end(); ++it) {
                if (it->Size != inSize || it->Folder != FolderOf(name) || DescriptorOf(it->Name) != descriptor)
                    continue;
                std::memset(it->View, 0, static_cast<std::size_t>(inSize));
                fSimFile = std::move(it->File);
                fFileName = std::move(it->Name);
                fView = it->View;
                fViewSize = it->Size;
                stores.erase(it);
                return true;
            }
        }
        if (useDisk) {
            // The name is only checked free before the exclusive create, so
            // someone may take it in between: draw again a few times.
            for (int attempt = 0; !s; ++attempt) {
                fFileName = IEMakeTempFileName(descriptor, "", "");
                try {
                    s = std::make_unique<TIETemporaryFileStream>(fFileName);
                } catch (const EInOutError& e) {
                    if (e.ErrorCode() != EEXIST || attempt == 8) throw;
                }
            }
            const TReserve r = Reserve(static_cast<TIETemporaryFileStream*>(s.get())->Handle(), inSize);
            if (r == TReserve::Failed) return false;
            s->SetSize(inSize);
            fSimFile = std::move(s);
            if (r == TReserve::Reserved) OpenView(inSize);
            return true;
        }
        fFileName.clear();
        s = std::make_unique<TIEMemoryStream>();
        s->SetSize(inSize);
        fSimFile = std::move(s);
        return true;
    } catch (const std::exception&) {
        // No temporary file and no memory: the store reports it cannot open.
        fFileName.clear();
        return false;
    }
}

void TIEFileBuffer::OpenView(IESize size) {
    auto* file = dynamic_cast<TIETemporaryFileStream*>(fSimFile.get());
    if (!file || size <= 0 || static_cast<std::uint64_t>(size) > SIZE_MAX) return;
    void* p = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, file->Handle(), 0);
    // No address space for it: rows go through reads and writes instead.
    if (p == MAP_FAILED) return;
    fView = static_cast<std::uint8_t*>(p);
    fViewSize = size;
    // A view is opened only over reserved blocks, about to take a whole
    // image: their pages come in at once rather than a fault per page. A
    // file store is mostly chosen because memory is short, though: a view
    // beyond a quarter of the free memory would only push other pages out,
    // so its pages come in as rows are written.
    // They come in when the first row is handed out, not here: a page
    // whose rows are all written through the file (WriteInView) reads its
    // pages in later at less cost than populated ones.
    if (size >= IEPopulateThreshold) {
        const IESize available = IEGetPhysicalMemory(true);
        fPopulatePending = available > 0 && size <= available / 4;
    }
}

void TIEFileBuffer::PopulateIfPending() noexcept {
    if (!fPopulatePending || fView == nullptr) return;
    fPopulatePending = false;
    IEPopulateForWrite(fView, fViewSize);
}

bool TIEFileBuffer::WriteInView(const std::uint8_t* at, const void* data, IESize size) noexcept {
    if (fView == nullptr || at < fView) return false;
    return WriteBesideView(at - fView, data, size);
}

bool TIEFileBuffer::WriteBesideView(IESize pos, const void* data, IESize size) noexcept {
    ForgetFill();
    if (fView == nullptr || !fSimFile || pos < 0 || size < 0 || pos > fViewSize || size > fViewSize - pos) return false;
    try {
        return size == 0 || fSimFile->WriteAt(pos, data, size) == size;
    } catch (const std::exception&) {
        // A failed write is the caller's to report.
        return false;
    }
}

bool TIEFileBuffer::ReadBesideView(IESize pos, void* data, IESize size) const noexcept {
    if (fView == nullptr || !fSimFile || pos < 0 || size < 0 || pos > fViewSize || size > fViewSize - pos) return false;
    try {
        return size == 0 || fSimFile->ReadAt(pos, data, size) == size;
    } catch (const std::exception&) {
        // A failed read is the caller's to report.
        return false;
    }
}

void TIEFileBuffer::CloseView() noexcept {
    ForgetFill();
    if (fView) ::munmap(fView, static_cast<std::size_t>(fViewSize));
    fView = nullptr;
    fPopulatePending = false;
    fViewSize = 0;
}

void TIEFileBuffer::ReAllocateFile(IESize newSize) {
    ForgetFill();
    if (!fSimFile) return;
    // A view cannot outlive a shrink (its tail would fault), and mappings
    // into it would dangle once it moves.
    UnMapAll();
    CloseView();
    fSimFile->SetSize(newSize);
    if (auto* file = dynamic_cast<TIETemporaryFileStream*>(fSimFile.get());
        file && Reserve(file->Handle(), newSize) == TReserve::Reserved)
        OpenView(newSize);
}

std::uint8_t* TIEFileBuffer::Map(IESize inPos, IESize inSize, bool readIn, bool writeBack) {
    ForgetFill();
    if (inPos < 0 || inSize < 0) return nullptr;
    const bool inView = fView && inPos <= fViewSize && inSize <= fViewSize - inPos;
    if (inView) PopulateIfPending();
    std::uint8_t* buf = inView ? fView + inPos : static_cast<std::uint8_t*>(IEAutoAlloc(inSize));
    if (!buf) return nullptr;
    auto freeBuf = [&] {
        if (!inView) IEAutoFree(buf);
    };
    if (!inView && inSize > 0) {
        if (!readIn)
            std::memset(buf, 0, static_cast<std::size_t>(inSize));
        else if (fSimFile && fSimFile->ReadAt(inPos, buf, inSize) != inSize) {
            freeBuf();
            return nullptr;
        }
    }
    try {
        fMapped.push_back({inPos, inSize, buf, writeBack && !inView, inView});
    } catch (const std::bad_alloc&) {
        // Reported to the caller as a block that could not be mapped.
        freeBuf();
        return nullptr;
    }
    return buf;
}

bool TIEFileBuffer::Release(std::size_t index) {
    const TMapping m = fMapped[index];
    fMapped.erase(fMapped.begin() + static_cast<std::ptrdiff_t>(index));
    if (m.inView) return true;
    if (m.writeBack) ForgetFill();
    bool ok = true;
    if (fSimFile && m.writeBack && m.size > 0) ok = fSimFile->WriteAt(m.pos, m.buffer, m.size) == m.size;
    IEAutoFree(m.buffer);
    return ok;
}

bool TIEFileBuffer::UnMap(void* ptr) {
    if (!ptr) return true;
    // Rows are usually released soon after they were mapped: search from the end.
    for (std::size_t i = fMapped.size(); i-- > 0;)
        if (fMapped[i].buffer == ptr) return Release(i);
    return true;
}

bool TIEFileBuffer::UnMapAll() {
    bool ok = true;
    while (!fMapped.empty()) ok = Release(fMapped.size() - 1) && ok;
    return ok;
}

void TIEFileBuffer::DeAllocate() {
    ForgetFill();
    UnMapAll();
    if (fView != nullptr && !tParked.Closed && fViewSize >= kParkMinBytes && fViewSize <= kParkMostBytes &&
        dynamic_cast<TIETemporaryFileStream*>(fSimFile.get()) != nullptr) {
        try {
            TParkedStore p{std::move(fSimFile), fFileName, FolderOf(fFileName), fView, fViewSize};
            auto& stores = tParked.Stores;
            stores.insert(stores.begin(), std::move(p));
            fView = nullptr;
            fViewSize = 0;
            while (stores.size() > kParkedStores) tParked.DropLast();
        } catch (const std::bad_alloc&) {
            // Not kept: the store closes below as it always did.
        }
    }
    CloseView();
    // The name was removed at creation; removing it again could hit a file
    // someone else has made under it since.
    fSimFile.reset();
    fFileName.clear();
}

bool TIEFileBuffer::CopyTo(TIEFileBuffer& dest, IESize inPos, IESize inSize) {
    if (!fSimFile || !dest.fSimFile || inPos < 0) return false;
    bool ok = UnMapAll();
    ok = dest.UnMapAll() && ok;
    dest.ForgetFill();
    constexpr IESize kChunk = 1048576;
    std::unique_ptr<std::uint8_t[]> buf(new std::uint8_t[static_cast<std::size_t>(std::min(kChunk, std::max<IESize>(inSize, 1)))]);
    for (IESize done = 0; done < inSize && ok;) {
        const IESize n = std::min(kChunk, inSize - done);
        ok = fSimFile->ReadAt(inPos + done, buf.get(), n) == n && dest.fSimFile->WriteAt(inPos + done, buf.get(), n) == n;
        done += n;
    }
    return ok;
}

void TIEFileBuffer::CopyTo(TIEStream& dest, IESize inPos, IESize inSize) {
    if (!fSimFile) return;
    UnMapAll();
    fSimFile->SetPosition(inPos);
    if (inSize > 0) IECopyStream(dest, *fSimFile, inSize);
}

bool TIEFileBuffer::CopyFrom(IESize destPos, const void* source, IESize size) {
    ForgetFill();
    if (!fSimFile) return false;
    return size <= 0 || fSimFile->WriteAt(destPos, source, size) == size;
}

bool TIEFileBuffer::HoldsFill(const std::uint8_t* row, IESize n, IESize total) const noexcept {
    return fFillHeld.load(std::memory_order_relaxed) && fSimFile && total == fFillTotal &&
           static_cast<std::size_t>(n) == fFillRow.size() && std::memcmp(row, fFillRow.data(), fFillRow.size()) == 0;
}

void TIEFileBuffer::NoteFill(const std::uint8_t* row, IESize n, IESize total) {
    ForgetFill();
    if (n <= 0 || !fMapped.empty()) return;
    fFillRow.assign(row, row + n);
    fFillTotal = total;
    fFillHeld.store(true, std::memory_order_relaxed);
}

}  // namespace ie
