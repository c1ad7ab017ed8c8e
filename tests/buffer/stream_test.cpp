/*
 * Exercises the stream layer from files and memory blocks through the buffering wrappers to
 * byte-order helpers, copying and the codec adapter. Bytes from Pattern go in at one end, and the
 * tests compare what comes out with the same bytes, with a plain memory stream or with the request
 * sizes ProbeStream logged. A wrapper works on a stream the test also holds, so the wrapped stream
 * is declared first and outlives it. Where the wrapper's destructor has work to do, an inner block
 * ends its life before the checks.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "image/buffer/iestream.h"
#include "image/buffer/iestreamprovider.h"
#include "image/buffer/ietext.h"

namespace fs = std::filesystem;
using namespace ie;

namespace {

// The standard fixes the output of mt19937 for a given seed, so the same call gives the same bytes
// on every run and platform. The cast keeps the low eight bits of each number.
std::vector<std::uint8_t> Pattern(std::size_t n, unsigned seed = 7) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(rng());
    return v;
}

// A stream over memory that records what its users do to it and can be told
// to misbehave: claim more bytes than it has, accept only some bytes of a
// write, or throw.
class ProbeStream final : public TIEStream {
public:
    // Filling the memory stream leaves its position at the end, so it is set back to 0; otherwise
    // the first read would find nothing.
    explicit ProbeStream(std::vector<std::uint8_t> data = {}) { mem.Write(data.data(), IESize(data.size())), mem.SetPosition(0); }
    IESize Read(void* b, IESize n) override {
        if (throwAll) throw EIEException("boom");
        // Logs the size asked for, not the size delivered, so a refill of 8 shows as 8 even near
        // the end of the data. Calls that throw are not logged.
        reads.push_back(n);
        return mem.Read(b, n);
    }
    IESize Write(const void* b, IESize n) override {
        if (throwAll) throw EIEException("boom");
        writes.push_back(n);
        // A negative limit accepts everything. With a limit of 3 a write of 4 is logged as 4 but
        // stores and returns 3.
        const IESize take = acceptAtMost < 0 ? n : std::min(n, acceptAtMost);
        return mem.Write(b, take);
    }
    IESize Seek(IESize o, TSeekOrigin org) override {
        if (throwAll) throw EIEException("boom");
        return mem.Seek(o, org);
    }
    IESize GetSize() override {
        if (throwAll) throw EIEException("boom");
        // Only the reported size is inflated: 100 bytes with claimExtra 10 report 110, while reads
        // still stop at 100.
        return mem.Size() + claimExtra;
    }
    TIEMemoryStream mem;
    std::vector<IESize> reads, writes;
    IESize claimExtra = 0;
    IESize acceptAtMost = -1;
    bool throwAll = false;
};

class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name together keep test processes running side by side out of
        // each other's folders.
        dir = fs::temp_directory_path() / ("iestream-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run with the same process id may have left, since TearDown
        // did not run for it.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

}  // namespace

// ---- files ----------------------------------------------------------------

using FileStream = TempDir;

TEST_F(FileStream, UnicodeNameRoundTripsAndCreateTruncates) {
    const std::string name = (dir / "Größe – 日本.tif").string();
    const auto data = Pattern(5000);
    {
        TIEWideFileStream f(name, fmCreate);
        EXPECT_EQ(f.Write(data.data(), 5000), 5000);
        EXPECT_EQ(f.FileName(), name);
    }
    {
        // The file was created by its UTF-8 name and is opened here by the UTF-16 one; both forms
        // must lead to the same file.
        TIEWideFileStream f(IEUtf8ToUtf16(name), fmOpenRead | fmShareDenyWrite);
        EXPECT_EQ(f.Size(), 5000);
        std::vector<std::uint8_t> back(6000);
        // Asks for 1000 bytes more than the file holds, so the count must be the 5000 really read.
        EXPECT_EQ(f.Read(back.data(), 6000), 5000);
        back.resize(5000);
        EXPECT_EQ(back, data);
        EXPECT_EQ(f.Write(data.data(), 1), 0) << "read-only file took a write";
    }
    // Both earlier streams are closed by their blocks, so nothing stands in the way of creating
    // over the 5000 bytes.
    TIEWideFileStream again(name, fmCreate);
    EXPECT_EQ(again.Size(), 0);
}

TEST_F(FileStream, FailuresRaiseWithFullPathAndSystemMessage) {
    const fs::path missing = dir / "nope.tif";
    try {
        TIEWideFileStream f(missing.string(), fmOpenRead);
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + missing.string() + "\". No such file or directory");
    }
    try {
        TIEWideFileStream f((dir / "no-folder" / "x.tif").string(), fmCreate);
        FAIL();
    } catch (const EFCreateError& e) {
        EXPECT_NE(std::string(e.what()).find("Cannot create file \""), std::string::npos);
    }
    // A relative name is reported expanded.
    const fs::path cwd = fs::current_path();
    // The relative name below expands against the working directory, which is why the expected
    // path starts with dir.
    fs::current_path(dir);
    try {
        TIEWideFileStream f("rel.tif", fmOpenRead);
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_NE(std::string(e.what()).find("\"" + (dir / "rel.tif").string() + "\""), std::string::npos);
    }
    fs::current_path(cwd);
    // Folders and malformed modes open nothing.
    EXPECT_THROW(TIEWideFileStream(dir.string(), fmOpenRead), EFOpenError);
    // The file must exist, so that the two throws below come from the mode value and not from a
    // missing name.
    std::ofstream((dir / "a").string()) << "x";
    EXPECT_THROW(TIEWideFileStream((dir / "a").string(), 3), EFOpenError);
    EXPECT_THROW(TIEWideFileStream((dir / "a").string(), 0x50), EFOpenError);
}

TEST_F(FileStream, SharingModesConflictLikeTheirNames) {
    const std::string name = (dir / "s").string();
    { TIEWideFileStream c(name, fmCreate); }
    // In each row the first stream is still open when the second is tried. Two readers that deny
    // writing get along, exclusive access fails against either of them, fmCreate shuts out a later
    // reader, and fmShareDenyNone holds off nobody, not even an exclusive opener.
    struct Case {
        std::uint16_t first, second;
        bool secondOpens;
    } cases[] = {
        {fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyWrite, true},
        {fmOpenRead | fmShareDenyWrite, fmOpenReadWrite | fmShareExclusive, false},
        {fmOpenReadWrite | fmShareExclusive, fmOpenRead | fmShareDenyWrite, false},
        {fmCreate, fmOpenRead | fmShareDenyWrite, false},
        {fmOpenRead | fmShareDenyNone, fmOpenReadWrite | fmShareExclusive, true},
    };
    for (const auto& c : cases) {
        // Closed at the end of each pass, so no row inherits a lock from the row before.
        TIEWideFileStream a(name, c.first);
        bool opened = true;
        try {
            TIEWideFileStream b(name, c.second);
        } catch (const EFOpenError&) {
            opened = false;
        }
        EXPECT_EQ(opened, c.secondOpens) << std::hex << c.first << " then " << c.second;
    }
}

TEST(StreamWrites, FullDeviceIsReportedNeverSwallowed) {
    // This Linux device opens normally but fails every write for lack of space, which gives a real
    // system error without filling a disk.
    TIEWideFileStream full("/dev/full", fmOpenWrite | fmShareDenyNone);
    const auto data = Pattern(100);
    bool aborting = false;
    // The safe write reports failure through the flag and a count of 0, while WriteBuffer below
    // raises for the same condition.
    EXPECT_EQ(IESafeStreamWrite(full, aborting, data.data(), 100), 0);
    EXPECT_TRUE(aborting);
    EXPECT_THROW(full.WriteBuffer(data.data(), 100), EWriteError);

    // Buffered: the block that cannot be flushed fails the write that filled
    // it and everything after.
    TIEBufferedWriteStream bw(full, 64);
    bool ab2 = false;
    // Ten bytes fit in the 64-byte buffer, so the device is not touched yet and no error can be
    // known.
    IESafeStreamWrite(bw, ab2, data.data(), 10);
    EXPECT_FALSE(ab2);  // still pending
    EXPECT_FALSE(bw.Flush());
    EXPECT_TRUE(bw.Failed());
    // These ten bytes would fit in the buffer too, yet they are refused: once a flush has failed,
    // the stream stays failed.
    IESafeStreamWrite(bw, ab2, data.data(), 10);
    EXPECT_TRUE(ab2);
    EXPECT_EQ(bw.Seek(0, soBeginning), -1);

    // Copying into it raises.
    TIEMemStream src(data.data(), 100);
    EXPECT_THROW(IECopyStream(full, src, 0), EWriteError);
}

// ---- memory ----------------------------------------------------------------

TEST(MemStreams, CallerMemoryIsReadOnlyAndBounded) {
    const auto data = Pattern(10);
    TIEMemStream m(data.data(), 10);
    std::uint8_t b[16];
    // Three back from the end of 10 is position 7, which leaves 3 bytes for the read of 16.
    EXPECT_EQ(m.Seek(-3, soEnd), 7);
    EXPECT_EQ(m.Read(b, 16), 3);
    EXPECT_EQ(b[0], data[7]);
    EXPECT_EQ(m.Write(b, 4), 0);
    m.SetSize(2);
    EXPECT_EQ(m.Size(), 10);
    // Positions outside the block read nothing instead of foreign memory.
    m.Seek(-5, soBeginning);
    EXPECT_EQ(m.Read(b, 4), 0);
    // The value -1 lies outside 0 to 255, so it cannot be mistaken for a data byte.
    EXPECT_EQ(m.ReadByte(), -1);
    m.Seek(50, soBeginning);
    EXPECT_EQ(m.Read(b, 4), 0);
}

TEST(MemStreams, GrowableStreamZeroFillsGapsAndClampsOnShrink) {
    TIEMemoryStream m;
    const std::uint8_t abc[3] = {1, 2, 3};
    // Moving past the end is allowed. The write then grows the stream to 5 + 3 = 8 bytes and the
    // skipped five must read as zero.
    m.Seek(5, soBeginning);
    EXPECT_EQ(m.Write(abc, 3), 3);
    EXPECT_EQ(m.Size(), 8);
    const std::uint8_t want[8] = {0, 0, 0, 0, 0, 1, 2, 3};
    EXPECT_EQ(std::memcmp(m.Memory(), want, 8), 0);
    // The position stood at 8 after the write and is pulled back to the new end.
    m.SetSize(4);
    EXPECT_EQ(m.Position(), 4);
    m.SetSize(6);  // grown bytes are zero, not the old 1
    EXPECT_EQ(m.Memory()[5], 0);
}

// ---- buffered reading --------------------------------------------------------

// Random reads and seeks through buffers of several sizes give exactly what a
// plain memory stream gives.
TEST(BufferedRead, AgreesWithDirectReadsForAnyBufferSize) {
    const auto data = Pattern(3000, 11);
    // Covers no buffer at all, buffers smaller than most reads, and one of 4096 that holds all
    // 3000 bytes at once.
    for (int bufSize : {0, 1, 2, 7, 64, 1024, 4096}) {
        TIEMemoryStream under;
        under.Write(data.data(), 3000);
        under.SetPosition(0);
        TIEMemStream ref(data.data(), 3000);
        TIEBufferedReadStream br(under, bufSize, false);
        // Each buffer size gets its own sequence of steps, the same on every run, so a failure can
        // be repeated.
        std::mt19937 rng(bufSize + 1);
        for (int step = 0; step < 400; ++step) {
            const int op = rng() % 4;
            if (op == 0) {
                // The range includes 3000, the position just after the last byte.
                const IESize off = IESize(rng() % 3001);
                EXPECT_EQ(br.Seek(off, soBeginning), off);
                ref.Seek(off, soBeginning);
            } else if (op == 1) {
                EXPECT_EQ(br.ReadByte(), ref.ReadByte()) << bufSize;
            } else {
                const IESize n = IESize(rng() % 300);
                // One spare byte keeps the vectors non-empty when n is 0, so data() is a valid
                // pointer for the read and the comparison.
                std::vector<std::uint8_t> a(size_t(n) + 1), b(size_t(n) + 1);
                const IESize got = br.Read(a.data(), n);
                // Stops the test at once on a mismatch, because the two streams would be out of
                // step from here on and the comparison below relies on equal counts.
                ASSERT_EQ(got, ref.Read(b.data(), n)) << bufSize;
                EXPECT_EQ(std::memcmp(a.data(), b.data(), size_t(got)), 0) << bufSize;
            }
        }
    }
}

TEST(BufferedRead, EndOfDataSetsOverPosition) {
    const auto data = Pattern(20);
    TIEMemStream under(data.data(), 20);
    // Starts 4 bytes before the end, so the read of 10 can return only 4.
    under.Seek(16, soBeginning);
    TIEBufferedReadStream br(under, 8, false);
    std::uint8_t b[10];
    EXPECT_EQ(br.Read(b, 10), 4);
    EXPECT_TRUE(br.OverPosition());
    EXPECT_EQ(br.Read(b, 1), 0);
    EXPECT_EQ(br.ReadByte(), -1);

    // Standing exactly at the end counts as over position even without a failed read; moving back
    // inside clears the flag.
    EXPECT_EQ(br.Seek(20, soBeginning), 20);
    EXPECT_TRUE(br.OverPosition());
    EXPECT_EQ(br.Seek(3, soBeginning), 3);
    EXPECT_FALSE(br.OverPosition());
    // The sign of an offset from the end does not matter.
    EXPECT_EQ(br.Seek(-5, soEnd), 15);
    EXPECT_EQ(br.Seek(5, soEnd), 15);
    // From 15 this would lead to -85, which is held at 0.
    EXPECT_EQ(br.Seek(-100, soCurrent), 0);
}

TEST(BufferedRead, RelativePositionsStartWhereTheStreamStood) {
    const auto data = Pattern(300);
    TIEMemStream under(data.data(), 300);
    under.Seek(100, soBeginning);
    // With the last argument true, the wrapped position 100 becomes 0. The size is then 300 - 100
    // = 200, and ten before the end is 190.
    TIEBufferedReadStream br(under, 16, true);
    EXPECT_EQ(br.Seek(0, soBeginning), 0);
    EXPECT_EQ(br.ReadByte(), data[100]);
    EXPECT_EQ(br.Position(), 1);
    EXPECT_EQ(br.Size(), 200);
    EXPECT_EQ(br.Seek(-10, soEnd), 190);
}

TEST(BufferedRead, DestructionLeavesTheWrappedStreamAfterWhatWasConsumed) {
    const auto data = Pattern(100);
    // With a buffer of 8 the wrapper fetches up to 18 though only 3 bytes were used, so its
    // destructor has to move the wrapped stream back to 13. Without that, a later reader would
    // miss bytes.
    for (int bufSize : {0, 2, 8, 1000}) {
        TIEMemStream under(data.data(), 100);
        under.Seek(10, soBeginning);
        {
            TIEBufferedReadStream br(under, bufSize, false);
            std::uint8_t b[3];
            br.Read(b, 3);
        }
        EXPECT_EQ(under.Position(), 13) << bufSize;
    }
}

// A read of a buffer's worth or more reaches the wrapped stream in one call
// (a strip is not fetched buffer by buffer); what follows is buffered again,
// and a stream that holds less than its size claims ends the read there.
TEST(BufferedRead, LongReadsGoStraightThrough) {
    const auto data = Pattern(100);
    ProbeStream under(data);
    under.claimExtra = 10;
    TIEBufferedReadStream br(under, 8, false);
    std::uint8_t b[120] = {};
    EXPECT_EQ(br.Read(b, 3), 3);
    EXPECT_EQ(br.Read(b + 3, 50), 50);
    EXPECT_EQ(std::memcmp(b, data.data(), 53), 0);
    // The first read fetched a buffer of 8 and used 3. The second takes the 5 left over, then asks
    // for the other 45 directly.
    EXPECT_EQ(under.reads, (std::vector<IESize>{8, 45}));
    EXPECT_EQ(br.ReadByte(), data[53]);
    EXPECT_EQ(br.Position(), 54);
    EXPECT_FALSE(br.OverPosition());
    EXPECT_EQ(br.Seek(60, soBeginning), 60);
    // The claimed size of 110 leaves room for 50 bytes after 60, but only 40 exist. The short
    // count sets the flag although position 100 is still below the claimed end.
    EXPECT_EQ(br.Read(b, 50), 40);
    EXPECT_EQ(std::memcmp(b, data.data() + 60, 40), 0);
    EXPECT_TRUE(br.OverPosition());
    EXPECT_EQ(br.Position(), 100);
}

TEST(BufferedRead, ZeroBufferPassesCallsThrough) {
    ProbeStream under(Pattern(50));
    TIEBufferedReadStream br(under, 0, false);
    std::uint8_t b[60];
    EXPECT_EQ(br.Read(b, 60), 50);
    // The request is not cut to the 50 bytes available, and the over position flag stays unset in
    // this mode even at the end.
    EXPECT_EQ(under.reads, std::vector<IESize>{60});
    EXPECT_FALSE(br.OverPosition());
    EXPECT_EQ(br.Seek(-5, soEnd), 45);  // the wrapped stream's own rule
}

TEST(BufferedRead, ShortRefillIsReportedNotInvented) {
    ProbeStream under(Pattern(40));
    under.claimExtra = 60;  // says 100, holds 40
    TIEBufferedReadStream br(under, 16, false);
    std::vector<std::uint8_t> b(100);
    // The claimed size would allow all 100 bytes; the count has to follow what the refills really
    // delivered.
    EXPECT_EQ(br.Read(b.data(), 100), 40);
    EXPECT_TRUE(br.OverPosition());
    EXPECT_EQ(br.Position(), 40);
}

TEST(BufferedRead, WritingIsRefused) {
    TIEMemoryStream under;
    TIEBufferedReadStream br(under, 8, false);
    try {
        br.Write("x", 1);
        FAIL();
    } catch (const EIEException& e) {
        EXPECT_STREQ(e.what(), "TIEBufferedReadStream cannot write!");
    }
}

// ---- buffered writing --------------------------------------------------------

TEST(BufferedWrite, BlocksReachTheWrappedStreamWholeAndTheRestOnDestruction) {
    ProbeStream under;
    const auto data = Pattern(10);
    {
        TIEBufferedWriteStream bw(under, 4);
        EXPECT_EQ(bw.Write(data.data(), 10), 10);
        // Ten bytes make two full blocks of 4. The last 2 stay pending, but Position already
        // counts them.
        EXPECT_EQ(under.writes, (std::vector<IESize>{4, 4}));
        EXPECT_EQ(bw.Position(), 10);
        try {
            std::uint8_t b;
            bw.Read(&b, 1);
            FAIL();
        } catch (const EIEException& e) {
            EXPECT_STREQ(e.what(), "TIEBufferedWriteStream cannot read!");
        }
    }
    EXPECT_EQ(under.writes, (std::vector<IESize>{4, 4, 2}));
    ASSERT_EQ(under.mem.Size(), 10);
    EXPECT_EQ(std::memcmp(under.mem.Memory(), data.data(), 10), 0);
}

TEST(BufferedWrite, SeekFlushesThenMoves) {
    ProbeStream under;
    TIEBufferedWriteStream bw(under, 64);
    bw.Write("abcdef", 6);
    // The six pending bytes must go out before the move, or they would land at the new position.
    // XY then overwrites offsets 2 and 3.
    EXPECT_EQ(bw.Seek(2, soBeginning), 2);
    bw.Write("XY", 2);
    // The wrapper is still alive when the memory is checked, so its pending bytes have to be
    // pushed out by hand.
    bw.Flush();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(under.mem.Memory()), 6), "abXYef");
}

TEST(BufferedWrite, PartialBlockAcceptanceFailsTheStream) {
    ProbeStream under;
    under.acceptAtMost = 3;
    TIEBufferedWriteStream bw(under, 4);
    bool aborting = false;
    // Exactly one block, so the flush happens inside this call and the error shows at once. Three
    // of four bytes accepted counts as failure.
    IESafeStreamWrite(bw, aborting, "abcd", 4);  // fills and flushes the block
    EXPECT_TRUE(aborting);
    EXPECT_TRUE(bw.Failed());
}

// ---- byte order ----------------------------------------------------------

TEST(ByteOrder, ValuesRoundTripInBothOrders) {
    for (bool be : {false, true}) {
        TIEMemoryStream m;
        bool aborting = false;
        IEStreamWriteWord(m, 0x1234, be, aborting);
        IEStreamWriteDWord(m, 0x89ABCDEFu, be, aborting);
        IEStreamWriteInt64(m, 0x0102030405060708ull, be, aborting);
        ASSERT_FALSE(aborting);
        EXPECT_EQ(m.Memory()[0], be ? 0x12 : 0x34);
        // The word takes bytes 0 and 1 and the double word 2 to 5, so the 64-bit value starts at
        // 6.
        EXPECT_EQ(m.Memory()[6], be ? 0x01 : 0x08);
        m.SetPosition(0);
        // With 5 bytes per refill the double word at 2 to 5 is split between two of them.
        TIEBufferedReadStream br(m, 5, false);  // values straddle refills
        EXPECT_EQ(IEStreamReadWord(br, be), 0x1234);
        EXPECT_EQ(IEStreamReadDWord(br, be), 0x89ABCDEFu);
        EXPECT_EQ(IEStreamReadInt64(br, be), 0x0102030405060708ull);
        // A read past the end returns 0, which could also be a stored value; only this flag tells
        // the two apart.
        bool complete = true;
        EXPECT_EQ(IEStreamReadWord(br, be, &complete), 0);
        EXPECT_FALSE(complete);
    }
    EXPECT_EQ(IECondSwapDWord(0x11223344u, true), 0x44332211u);
    EXPECT_EQ(IECondSwapDWord(0x11223344u, false), 0x11223344u);
}

TEST(ByteOrder, WordAlignPadsOddPositionsOnly) {
    TIEMemoryStream m;
    bool aborting = false;
    EXPECT_EQ(IEStreamWordAlign(m, aborting), 0);
    m.Write("abc", 3);
    // Position 3 gets one zero byte and becomes 4, whereas position 0 above was even and nothing
    // was written.
    EXPECT_EQ(IEStreamWordAlign(m, aborting), 4);
    EXPECT_EQ(m.Size(), 4);
    EXPECT_EQ(m.Memory()[3], 0);
    EXPECT_FALSE(aborting);
}

TEST(ByteOrder, TIFFTypeSizes) {
    // The index is the type code. Code 3 is a 2-byte short and code 5 a rational of two 4-byte
    // numbers; 0 marks codes without a type, at both ends of the table and below it.
    const int want[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 1, 1, 8, 8, 8, 0};
    for (int t = 0; t <= 19; ++t) EXPECT_EQ(IETIFFTypeSize(t), want[t]) << t;
    EXPECT_EQ(IETIFFTypeSize(-1), 0);
}

// ---- copying ----------------------------------------------------------------

TEST(CopyStream, ZeroMeansWholeSourceFromItsStart) {
    const auto data = Pattern(500000);
    ProbeStream src(data);
    // A count of 0 must ignore this position, or the first 1234 bytes would be missing.
    src.Seek(1234, soBeginning);
    ProbeStream dst;
    EXPECT_EQ(IECopyStream(dst, src, 0), 500000);
    ASSERT_EQ(dst.mem.Size(), 500000);
    EXPECT_EQ(std::memcmp(dst.mem.Memory(), data.data(), data.size()), 0);
    // The copy goes in pieces with an upper limit, so these 500000 bytes need at least three
    // writes.
    for (IESize w : dst.writes) EXPECT_LE(w, 196607);
}

TEST(CopyStream, CountIsCutToWhatRemainsAndShortSourcesRaise) {
    const auto data = Pattern(100);
    ProbeStream src(data);
    src.Seek(90, soBeginning);
    TIEMemoryStream dst;
    EXPECT_EQ(IECopyStream(dst, src, 50), 10);
    EXPECT_EQ(dst.Size(), 10);

    ProbeStream liar(data);
    liar.claimExtra = 50;
    // The liar reports 150, so 120 is not cut down as the 50 above was; the source then runs dry
    // at 100 and the copy raises instead of returning short.
    EXPECT_THROW(IECopyStream(dst, liar, 120), EReadError);
}

// ---- codec library adapter --------------------------------------------------

TEST(StreamProvider, EndOfStreamAndSwallowedExceptions) {
    const std::uint8_t data[3] = {7, 8, 9};
    TIEMemStream m(data, 3);
    auto* p = new TIEVCLStreamProvider(m);
    // The count starts at 0, so this makes it 1 and QueryInterface below makes it 2. The two
    // Release calls return 1 and 0, and p must not be used after the second.
    p->AddRef();
    std::int32_t v = 0;
    std::int64_t n = 0;
    // Origin 2 counts from the end, so -1 in a stream of 3 gives position 2, the last byte.
    EXPECT_EQ(p->seek(-1, 2), IE_S_OK);
    EXPECT_EQ(p->tell(&n), IE_S_OK);
    EXPECT_EQ(n, 2);
    p->silent_getc(&v);
    EXPECT_EQ(v, 9);
    p->eof(&v);
    EXPECT_EQ(v, -1);
    p->silent_getc(&v);
    EXPECT_EQ(v, -1);
    EXPECT_EQ(p->seek(0, 7), IE_S_OK);  // unknown origin: nothing
    p->tell(&n);
    EXPECT_EQ(n, 3);
    void* again = nullptr;
    EXPECT_EQ(p->QueryInterface(IID_DUVEredidOvarozIveduzOvudovod, &again), IE_S_OK);
    EXPECT_EQ(again, static_cast<void*>(p));
    EXPECT_EQ(p->Release(), 1u);
    EXPECT_EQ(p->Release(), 0u);

    ProbeStream bad;
    bad.throwAll = true;
    auto* q = new TIEVCLStreamProvider(bad);
    q->AddRef();
    std::uint8_t b[4];
    // The exception stops inside the adapter. The silent calls hide it behind a success code with
    // no data, and n, which held 3, must be set to 0. The calls size and eof answer with an error
    // code instead.
    EXPECT_EQ(q->silent_read(b, 4, &n), IE_S_OK);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(q->silent_getc(&v), IE_S_OK);
    EXPECT_EQ(v, -1);
    EXPECT_EQ(q->size(&n), IE_E_UNEXPECTED);
    EXPECT_EQ(q->eof(&v), IE_E_UNEXPECTED);
    q->Release();
}
