// Directory reader and writer: chains, values in every byte order and
// offset width, hostile counts and offsets, typed writers, relocation.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

#include "image/buffer/iestream.h"
#include "image/io/ietagshandler.h"
#include "image/io/ietiffifd.h"

using namespace ie;

namespace {

// One of the four on-disk layouts: byte order, and classic or BigTIFF. With big set, offsets,
// value counts and the value field of an entry take 8 bytes instead of 4, and a directory's entry
// count takes 8 instead of 2.
struct Format {
    bool little;
    bool big;
    const char* name;
};
const Format kFormats[] = {{true, false, "II classic"}, {false, false, "MM classic"},
                           {true, true, "II BigTIFF"}, {false, true, "MM BigTIFF"}};

struct Tag {
    std::uint16_t tag, type;
    std::vector<std::uint64_t> values;  // elements; rationals as num | den << 32
    // ~0ull stands for the number of values given. Another number lets a directory claim more
    // elements than it has; ~0ull itself cannot be claimed, so ~0ull - 1 is the largest count a
    // case can state.
    std::uint64_t count = ~0ull;        // defaults to values.size()
};

// Builds TIFF bytes in any of the four layouts; directories are chained in
// the order given unless links are given explicitly.
class Builder {
public:
    // Writes the header with a first directory offset of 0, at byte 4 in a classic file and at
    // byte 8 in a BigTIFF one. The first call of dir fills it in. A classic header is 8 bytes
    // long, a BigTIFF one 16.
    explicit Builder(Format f) : f_(f) {
        put(f.little ? 0x4949 : 0x4D4D, 2, true);
        if (f.big) {
            put(43, 2);
            put(8, 2);
            put(0, 2);
            put(0, 8);
        } else {
            put(42, 2);
            put(0, 4);
        }
    }
    // Appends v in n bytes in the file's order: put(42, 2) gives 2A 00 in a little-endian file and
    // 00 2A in a big-endian one. With raw the low byte goes first whatever the format.
    void put(std::uint64_t v, int n, bool raw = false) {
        for (int i = 0; i < n; ++i) {
            const int shift = (raw || f_.little) ? 8 * i : 8 * (n - 1 - i);
            b.push_back(static_cast<std::uint8_t>(v >> shift));
        }
    }
    void putAt(std::size_t at, std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (f_.little ? 8 * i : 8 * (n - 1 - i)));
    }
    std::vector<std::uint8_t> encode(const Tag& t) {
        std::vector<std::uint8_t> out;
        const int s = IETIFFTypeSize(t.type);
        for (std::uint64_t v : t.values) {
            // A rational is two 4 byte numbers, numerator first. Written as one 8 byte number, a
            // big-endian file would get the denominator in front.
            if (s == 8 && (t.type == IETIFF_RATIONAL || t.type == IETIFF_SRATIONAL)) {
                append(out, v & 0xFFFFFFFF, 4);
                append(out, v >> 32, 4);
            } else {
                append(out, v, s);
            }
        }
        return out;
    }
    void append(std::vector<std::uint8_t>& out, std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (f_.little ? 8 * i : 8 * (n - 1 - i))));
    }
    // Returns the directory's offset; its link field position is kept.
    std::uint64_t dir(const std::vector<Tag>& tags) {
        // Values too long for their entry are written first, then the entry count, the entries and
        // the link. pos holds the offset of such a value, or ~0ull for one that stays in its
        // entry.
        const int field = f_.big ? 8 : 4;
        std::vector<std::vector<std::uint8_t>> vals;
        std::vector<std::uint64_t> pos;
        for (const auto& t : tags) {
            vals.push_back(encode(t));
            // The field width makes the difference here: one rational is 8 bytes, so it goes out
            // of line in a classic file and stays in the entry of a BigTIFF one.
            if (vals.back().size() > static_cast<std::size_t>(field)) {
                if (b.size() & 1) b.push_back(0);
                pos.push_back(b.size());
                b.insert(b.end(), vals.back().begin(), vals.back().end());
            } else {
                pos.push_back(~0ull);
            }
        }
        if (b.size() & 1) b.push_back(0);
        const std::uint64_t at = b.size();
        put(tags.size(), f_.big ? 8 : 2);
        for (std::size_t i = 0; i < tags.size(); ++i) {
            put(tags[i].tag, 2);
            put(tags[i].type, 2);
            put(tags[i].count == ~0ull ? tags[i].values.size() : tags[i].count, field);
            if (pos[i] != ~0ull) {
                put(pos[i], field);
            } else {
                auto v = vals[i];
                // A short value sits at the front of the field with zeros behind it in both byte
                // orders: 0x1234 in a big-endian classic entry is 12 34 00 00.
                v.resize(static_cast<std::size_t>(field), 0);
                b.insert(b.end(), v.begin(), v.end());
            }
        }
        // The place of this directory's link is remembered so that the next call, or link(), can
        // set it; until then 0 ends the chain.
        links.push_back(b.size());
        put(0, field);
        // The first directory hangs on the header, a later one on the link of the directory before
        // it. links already holds the new entry, so the one before is at size() - 2.
        if (links.size() == 1)
            putAt(f_.big ? 8 : 4, at, f_.big ? 8 : 4);
        else
            putAt(links[links.size() - 2], at, f_.big ? 8 : 4);
        return at;
    }
    void link(std::size_t dirIndex, std::uint64_t target) { putAt(links[dirIndex], target, f_.big ? 8 : 4); }
    std::uint64_t first() const {
        std::uint64_t v = 0;
        const int n = f_.big ? 8 : 4, at = f_.big ? 8 : 4;
        for (int i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(b[at + i]) << (f_.little ? 8 * i : 8 * (n - 1 - i));
        return v;
    }

    Format f_;
    std::vector<std::uint8_t> b;
    std::vector<std::size_t> links;
};

// Keeps a stream and one reader for several calls in a row, so the tests also see whether a call
// leaves entries of an earlier directory in the reader.
struct Opened {
    explicit Opened(const std::vector<std::uint8_t>& bytes) : s(bytes.data(), static_cast<IESize>(bytes.size())) {}
    bool open(std::int32_t index, std::int32_t& count) {
        s.Seek(0, soBeginning);
        return IETIFFOpenIFDReader(s, count, index, r);
    }
    // The chain walk on its own, after the header.
    bool readIFD(std::int32_t index, std::int32_t& count) {
        s.Seek(0, soBeginning);
        r.Stream = &s;
        std::uint64_t first = 0;
        return IETIFFReadHeader(s, r, first) && r.ReadIFD(index, first, count);
    }
    TIEMemStream s;
    TIETIFFIFDReader r;
};

std::uint64_t Rat(std::uint32_t n, std::uint32_t d) { return n | static_cast<std::uint64_t>(d) << 32; }

}  // namespace

TEST(TiffDirectoryReader, ValuesReadTheSameInEveryLayout) {
    for (const auto& f : kFormats) {
        SCOPED_TRACE(f.name);
        Builder w(f);
        // The sizes lie on both sides of the value field's width: the two shorts of 258 fit in all
        // four layouts, the five of 259 in none, and the 8 byte values of 282 to 284, 300 and 302
        // are out of line in classic files but in the entry in BigTIFF ones.
        w.dir({{256, IETIFF_SHORT, {0x1234}},
               {258, IETIFF_SHORT, {8, 16}},
               {259, IETIFF_SHORT, {1, 2, 3, 4, 5}},
               {270, IETIFF_ASCII, {'a', 'b', 0, 'c', 'd'}},
               {282, IETIFF_RATIONAL, {Rat(7, 2)}},
               {283, IETIFF_RATIONAL, {Rat(9, 0)}},
               {284, IETIFF_SRATIONAL, {Rat(static_cast<std::uint32_t>(-7), 2)}},
               {300, IETIFF_LONG, {0xFFFFFFFFu, 0x80000000u}},
               {301, IETIFF_SLONG, {0xFFFFFFFEu}},
               {302, IETIFF_LONG8, {0x0102030405060708ull}},
               {303, IETIFF_BYTE, {1, 2, 3}}});
        w.dir({{256, IETIFF_LONG, {77}}});
        Opened o(w.b);
        std::int32_t n = 0;
        ASSERT_TRUE(o.open(0, n));
        EXPECT_EQ(n, 2);
        auto& r = o.r;
        EXPECT_EQ(r.ReadInteger(256, 0, -1), 0x1234);
        EXPECT_EQ(r.ReadInteger(258, 1, -1), 16);
        // An index past the count of a tag that exists gives 0. The default, here -1, is kept for
        // a tag that is missing, as 999 below shows.
        EXPECT_EQ(r.ReadInteger(258, 2, -1), 0) << "past the count";
        std::vector<std::int64_t> ar;
        EXPECT_EQ(r.ReadArrayIntegers(ar, 259), 5);
        EXPECT_EQ(ar, (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
        EXPECT_EQ(r.ReadInteger(259, 4, -1), 5);
        EXPECT_EQ(r.ReadString(270, true), "ab");
        // With true the text ends at the first zero byte; with false the embedded zero and what
        // follows are kept, so the expected string needs its explicit length of 5.
        EXPECT_EQ(r.ReadString(270, false), std::string("ab\0cd", 5));
        EXPECT_DOUBLE_EQ(r.ReadRational(282, 0, -1), 3.5);
        EXPECT_EQ(r.ReadInteger(282, 0, -1), 3);
        EXPECT_DOUBLE_EQ(r.ReadURational(283, 0, -1), 9.0) << "zero denominator counts as 1";
        EXPECT_DOUBLE_EQ(r.ReadRational(284, 0, 0), -3.5);
        EXPECT_EQ(r.ReadInteger(284, 0, 0), -3);
        EXPECT_EQ(r.ReadInteger(300, 0, -1), 0xFFFFFFFFll) << "never sign-extended";
        EXPECT_EQ(r.ReadInteger(300, 1, -1), 0x80000000ll);
        EXPECT_EQ(static_cast<std::int32_t>(r.ReadInteger(301, 0, 0)), -2);
        EXPECT_EQ(r.ReadInteger(302, 0, -1), 0x0102030405060708ll);
        EXPECT_EQ(r.ReadRawDataAsArrayOfByte(303), (std::vector<std::uint8_t>{1, 2, 3})) << "inline block";
        EXPECT_EQ(r.ReadInteger(999, 0, -5), -5);
        EXPECT_DOUBLE_EQ(r.ReadRational(999, 0, 1.25), 1.25);
        EXPECT_EQ(r.FindTAG(999), -1);
        ASSERT_TRUE(o.open(1, n));
        EXPECT_EQ(r.ReadInteger(256, 0, -1), 77);
        // A failed open still reports the pages found and empties the reader, so no entry of page
        // 1 can be taken for one of page 2.
        EXPECT_FALSE(o.open(2, n));
        EXPECT_EQ(n, 2);
        EXPECT_EQ(r.NumTags, 0);
    }
}

TEST(TiffDirectoryReader, ChainsThatLoopOrLeaveTheFileEnd) {
    for (const auto& f : kFormats) {
        SCOPED_TRACE(f.name);
        // Three directories are chained, then the link of linkFrom is bent to target. count is the
        // number of directories that can still be reached before the walk meets a bad link or a
        // directory it has been to.
        struct Case {
            const char* what;
            int linkFrom;
            std::int64_t target;  // -1: first directory; -2: itself
            int count;
        };
        const Case cases[] = {{"last points back to first", 2, -1, 3},
                              {"middle points to itself", 1, -2, 2},
                              {"past the end", 2, 1 << 20, 3},
                              {"into the header", 1, 4, 2}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            Builder w(f);
            std::vector<std::uint64_t> at;
            for (int i = 0; i < 3; ++i) at.push_back(w.dir({{256, IETIFF_SHORT, {static_cast<std::uint64_t>(i)}}}));
            const std::uint64_t target = c.target == -1 ? at[0] : c.target == -2 ? at[c.linkFrom]
                                                                                 : static_cast<std::uint64_t>(c.target);
            w.link(static_cast<std::size_t>(c.linkFrom), target);
            Opened o(w.b);
            std::int32_t n = 0;
            // Indexes start at 0, so index c.count is the first one that does not exist: the walk
            // has to run the whole chain, stop by itself and report the count. One index less must
            // still load.
            EXPECT_FALSE(o.readIFD(c.count, n));
            EXPECT_EQ(n, c.count);
            ASSERT_TRUE(o.readIFD(c.count - 1, n));
            EXPECT_EQ(o.r.ReadInteger(256, 0, -1), c.count - 1);
        }
    }
}

// A count that stops where the file does not say it ends (a link of 0)
// tells where and why, so a caller can say that pages may be missing; a
// loop is a chain whose every directory was counted, not a break.
TEST(TiffDirectoryReader, ChainCountsSayWhereTheyStopEarly) {
    for (const auto& f : kFormats) {
        SCOPED_TRACE(f.name);
        struct Case {
            const char* what;
            int pages;
            bool broken;
            std::string cause;  // with @ for the offset the break names, # for the file's size
        };
        // Directories 0..2; the change each case makes is in the switch below.
        const Case cases[] = {
            {"intact", 3, false, ""},
            {"loop back to the first", 3, false, ""},
            {"link past the end", 3, true, "the directory at offset @ lies past the end of the file (# bytes)"},
            {"link into the header", 2, true, "the directory at offset @ lies inside the file's header"},
            {"cut inside the third directory", 3, true, "the directory at offset @ is cut short by the end of the file (# bytes)"},
            {"cut before the third directory", 2, true, "the directory at offset @ lies past the end of the file (# bytes)"},
            {"third directory zeroed", 2, true, "the directory at offset @ holds no entries"},
        };
        // The switch below goes by position in this table, so the two must be kept in the same
        // order; case 0 changes nothing.
        for (std::size_t k = 0; k < std::size(cases); ++k) {
            const Case& c = cases[k];
            SCOPED_TRACE(c.what);
            Builder w(f);
            std::vector<std::uint64_t> at;
            for (int i = 0; i < 3; ++i) {
                // These 4 bytes also keep case 5 to a single change: in a classic file the second
                // directory ends at 76 and the third starts at 80, so a cut at 78 loses filler
                // alone and leaves the second link whole.
                w.put(0xABCD, 4);  // page data before each directory, as most writers lay it out
                at.push_back(w.dir({{256, IETIFF_SHORT, {static_cast<std::uint64_t>(i)}},
                                    {257, IETIFF_SHORT, {7}}}));
            }
            std::uint64_t breakAt = 0;
            switch (k) {
                case 1: w.link(2, at[0]); break;
                case 2: w.link(2, breakAt = 1u << 20); break;
                case 3: w.link(1, breakAt = 4); break;
                // The cut leaves the entry count and the first 3 bytes of the first entry: 2 + 3
                // in a classic file, 8 + 3 in a BigTIFF one. With its count readable, the
                // directory is still counted as a page.
                case 4: w.b.resize(static_cast<std::size_t>(at[2]) + (f.big ? 11 : 5)); breakAt = at[2]; break;
                case 5: w.b.resize(static_cast<std::size_t>(at[2]) - 2); breakAt = at[2]; break;
                case 6: std::fill(w.b.begin() + static_cast<std::ptrdiff_t>(at[2]), w.b.end(), 0); breakAt = at[2]; break;
                default: break;
            }
            TIEMemStream s(w.b.data(), static_cast<IESize>(w.b.size()));
            const TIETIFFChainCount count = IETIFFCheckChain(s);
            EXPECT_EQ(count.Pages, c.pages);
            EXPECT_EQ(count.Break.Broken, c.broken);
            EXPECT_EQ(s.Position(), 0) << "the position is restored";
            if (!c.broken) continue;
            EXPECT_EQ(count.Break.Offset, breakAt);
            std::string cause = c.cause;
            // A broken case must have an @ in its text, because replace throws when find returns
            // npos. The file size is not part of all the texts, so # is looked for first.
            cause.replace(cause.find('@'), 1, std::to_string(breakAt));
            if (const auto hash = cause.find('#'); hash != std::string::npos)
                cause.replace(hash, 1, std::to_string(w.b.size()));
            EXPECT_EQ(count.Break.Cause, cause);
        }
    }
}

// Data that opens no directory at all say why, in the words of a log line.
TEST(TiffDirectoryReader, NoPageCountsSayWhy) {
    const std::string text = "These are notes, not an image.\n";
    std::vector<std::uint8_t> pastEnd = {'I', 'I', 42, 0, 0x28, 0x23, 0, 0};  // directory at 9000
    pastEnd.resize(8192, 0x55);
    // A version of 43 means a 16 byte header, so 9 bytes are too few though a classic header would
    // fit in them. The damaged header has an offset size of 4 where BigTIFF requires 8. In the
    // last case the directory lies at 8, where its count reads 0.
    const struct {
        std::vector<std::uint8_t> bytes;
        std::string cause;
    } cases[] = {
        {{}, "the file is empty"},
        {std::vector<std::uint8_t>(text.begin(), text.end()), "it is not a TIFF file (no byte-order mark)"},
        {{'M', 'M', 0}, "the file ends inside the TIFF header (3 bytes)"},
        {{'I', 'I', 43, 0, 8, 0, 0, 0, 16}, "the file ends inside the TIFF header (9 bytes)"},
        {{'I', 'I', 43, 0, 4, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "its BigTIFF header is damaged"},
        {{'I', 'I', 42, 0, 0, 0, 0, 0, 1, 2, 3}, "its header points to no directory"},
        {pastEnd, "the directory at offset 9000 lies past the end of the file (8192 bytes)"},
        {{'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0}, "the directory at offset 8 holds no entries"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cause);
        TIEMemStream s(c.bytes.data(), static_cast<IESize>(c.bytes.size()));
        const TIETIFFChainCount count = IETIFFCheckChain(s);
        EXPECT_EQ(count.Pages, 0);
        EXPECT_EQ(count.Break.Cause, c.cause);
    }
}

TEST(TiffDirectoryReader, HostileCountsAndOffsetsAreCheckedBeforeUse) {
    // A BigTIFF directory claiming 2^60 entries, of which only two exist,
    // and values whose offsets or lengths reach past the end.
    Builder w({true, true, "II BigTIFF"});
    w.dir({{256, IETIFF_SHORT, {5}}, {257, IETIFF_SHORT, {6}}});
    const std::uint64_t at = w.first();
    // The file is 72 bytes long and the entries start at 16 + 8 = 24. The 48 bytes left hold 2
    // whole entries of 20 bytes, which is where the claimed 2^60 is cut.
    w.putAt(at, 1ull << 60, 8);
    Opened o(w.b);
    std::int32_t n = 0;
    ASSERT_TRUE(o.readIFD(0, n));
    EXPECT_EQ(n, 1);
    EXPECT_EQ(o.r.NumTags, 2);
    EXPECT_EQ(o.r.ReadInteger(257, 0, 0), 6);

    Builder c({false, false, "MM classic"});
    // The offsets rewritten below are found as first() + 2 for the entry count, 12 for each entry
    // before, and 8 to the value field; e is 0 for tag 270 and 2 for tag 274.
    c.dir({{270, IETIFF_ASCII, {'x', 'y', 'z', 'w', 'v', 0}},
           {273, IETIFF_LONG, {1, 2}, 0x7FFFFFFF},
           {274, IETIFF_UNDEFINED, {1, 2, 3, 4, 5, 6}},
           {275, IETIFF_LONG8, {1}, 0xFFFFFFFF}});
    // Point the string and the block past the end of the file.
    for (std::size_t e : {0u, 2u}) c.putAt(c.first() + 2 + 12 * e + 8, 0xFFFFFFF0u, 4);
    TIEMemStream cs(c.b.data(), static_cast<IESize>(c.b.size()));
    TIETIFFIFDReader cr;
    std::int32_t cn = 0;
    ASSERT_TRUE(IETIFFOpenIFDReader(cs, cn, 0, cr));
    EXPECT_EQ(cr.ReadString(270, false), "");
    std::vector<std::int64_t> ar;
    EXPECT_EQ(cr.ReadArrayIntegers(ar, 273), 0);
    EXPECT_TRUE(ar.empty());
    // This index is below the claimed count, so it is the end of the data and not the count that
    // stops it; the tag exists, hence 0 and not the default -1.
    EXPECT_EQ(cr.ReadInteger(273, 0x7FFFFFF0, -1), 0);
    std::int64_t size = -1;
    EXPECT_TRUE(cr.ReadRawData(274, size).empty());
    EXPECT_EQ(size, 0);
    EXPECT_EQ(cr.ReadArrayIntegers(ar, 275), 0);
    EXPECT_EQ(cr.GetDataLengthInBytes(cr.FindTAG(275)), 0xFFFFFFFFll * 8);
}

TEST(TiffDirectoryReader, CountsBeyondTheDataAreCutToWhatItHolds) {
    // Counts are unsigned on disk; read as signed, 2^63 and above would be
    // negative and overflow the first arithmetic done on them.
    struct Case {
        const char* what;
        Tag tag;
        std::uint64_t offset;  // replaces the value's offset unless 0
        bool held;             // the count is what the file holds from the value on
    };
    const Case cases[] = {
        {"count 2^63, value in the file", {273, IETIFF_LONG8, {1, 2, 3}, 1ull << 63}, 0, true},
        {"count 2^64 - 1 of shorts", {258, IETIFF_SHORT, {8, 8, 8, 8, 8}, ~0ull - 1}, 0, true},
        {"count 2^63, value past the end", {273, IETIFF_LONG8, {1, 2, 3}, 1ull << 63}, 0xFFFFFFFFFFFFFFF0ull, false},
        {"count 2^63 of an unknown type", {273, 99, {}, 1ull << 63}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Builder w({true, true, "II BigTIFF"});
        const std::uint64_t at = w.dir({c.tag});
        if (c.offset != 0) w.putAt(at + 8 + 12, c.offset, 8);
        Opened o(w.b);
        std::int32_t n = 0;
        ASSERT_TRUE(o.readIFD(0, n));
        const std::int32_t t = o.r.FindTAG(c.tag.tag);
        const std::int64_t num = o.r.GetDataNum(t);
        const auto size = static_cast<std::int64_t>(IETIFFTypeSize(c.tag.type));
        // In the first case the file is 76 bytes long and the value starts at 16, so (76 - 16) / 8
        // gives 7 elements. That is more than the 3 written, as the bytes of the directory behind
        // them count too. The unknown type has no size, but held is false there, so nothing is
        // divided by it.
        EXPECT_EQ(num, c.held ? (static_cast<std::int64_t>(w.b.size()) - o.r.GetDataPos(t)) / size : 0);
        // Elements that are there still read; the value as a whole does not.
        if (c.held) {
            EXPECT_EQ(o.r.GetItem(t, 1), static_cast<std::int64_t>(c.tag.values[1]));
        }
        // An index whose byte offset wraps 64 bits must not land on the first element.
        EXPECT_EQ(o.r.GetItem(t, std::int64_t{1} << 61), 0);
        std::vector<std::int64_t> ar;
        EXPECT_EQ(o.r.ReadArrayIntegers(ar, c.tag.tag), 0);
        if (size > 0) {
            EXPECT_TRUE(o.r.ReadRawDataAsArrayOfByte(c.tag.tag).empty());
        }
    }
}

TEST(TiffDirectoryReader, HeadersAndNonTiffStreams) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        bool ok;
    };
    // ok means that the header alone is acceptable. The first two point at 8 in 10 byte files and
    // pass although no complete directory follows; an offset of 200 in such a file fails here
    // already, before a directory is read.
    const Case cases[] = {
        {{'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0}, true},
        {{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0}, true},
        {{'I', 'I', 43, 0, 8, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {{'I', 'I', 43, 0, 4, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
        {{'I', 'I', 42, 0, 0, 0, 0, 0, 0, 0}, false},
        {{'I', 'I', 42, 0, 200, 0, 0, 0, 0, 0}, false},
        {{'X', 'X', 42, 0, 8, 0, 0, 0, 0, 0}, false},
        {{'I', 'I', 42}, false},
    };
    for (const auto& c : cases) {
        TIEMemStream s(c.bytes.data(), static_cast<IESize>(c.bytes.size()));
        TIETIFFIFDReader r;
        std::uint64_t first = 0;
        EXPECT_EQ(IETIFFReadHeader(s, r, first), c.ok) << c.bytes.size();
    }
}

// ---- writer ------------------------------------------------------------------

namespace {

// A classic little-endian file with one directory written by the typed
// writers; the values precede the directory.
std::vector<std::uint8_t> WriteSample(bool& aborting, IESize& stripPos) {
    TIEMemoryStream out;
    const std::uint8_t header[8] = {'I', 'I', 42, 0, 0, 0, 0, 0};
    out.WriteBuffer(header, 8);
    // The writer collects entries; long values go to the stream as they are passed in, and
    // WriteIFD puts out the directory at last. Tags are given out of order, such as 305 before
    // 271, so the sorted result is the writer's work.
    TIETIFFIFDWriter w;
    w.WriteString(out, 270, "Hello", aborting);
    w.WriteSingleShort(256, 3);
    w.WriteSingleShort(257, 2);
    w.WriteSingleShort(258, 8);
    w.WriteSingleShort(259, 1);
    w.WriteSingleShort(262, 1);
    w.WriteMiniString(305, "abc");
    w.WriteString(out, 271, "Make", aborting);
    w.WriteString(out, 272, "", aborting);
    w.WriteWideString(out, 40091, u"T", aborting);
    w.WriteWideString(out, 40092, u"ab", aborting);
    w.WriteSingleRational(out, 282, 72.5, aborting);
    // No list means no restriction. The list below holds 33434 alone, so 33437 and 274 are
    // dropped, and that does not raise the abort flag.
    w.WriteSingleRational(out, 283, 300, aborting, nullptr);
    const TIETIFFIFDWriter::TagList only{33434};
    w.WriteSingleRational(out, 33437, 2.8, aborting, &only);
    w.WriteSingleShort(274, 1, &only);
    w.WriteMultiRational(out, 318, {0.3127, 0.329}, aborting);
    w.WriteMultiShort(out, 297, {1, 3}, aborting);
    w.WriteMultiShort(out, 301, {1, 2, 3}, aborting);
    const std::uint8_t pixels[6] = {0, 50, 100, 150, 200, 250};
    // Taken before the write, since the position moves past the pixels. The 6 bytes are the single
    // strip of a 3 by 2 gray image.
    stripPos = out.Position();
    out.WriteBuffer(pixels, 6);
    const std::uint32_t offsets[1] = {static_cast<std::uint32_t>(stripPos)};
    w.WriteMultiLongEx(out, 273, offsets, 1, aborting);
    w.WriteSingleLong(279, 6);
    w.WriteSingleLong(278, 2);
    w.WriteArrayOfByte(out, 33723, IETIFF_UNDEFINED, {9, 8, 7}, aborting);
    w.WriteArrayOfByte(out, 700, IETIFF_BYTE, {}, aborting);
    w.WriteSingleByte(332, 1);
    w.WriteSingleUndefined(41729, 1);
    w.WriteMiniByteString(50706, std::string("\1\2\0\0", 4));
    const IESize at = w.WriteIFD(out, 0, aborting);
    // Two bytes of the offset are stored and the upper two set to 0, so the sample must stay below
    // 65536 bytes.
    const std::uint8_t first[4] = {static_cast<std::uint8_t>(at), static_cast<std::uint8_t>(at >> 8), 0, 0};
    out.Seek(4, soBeginning);
    out.WriteBuffer(first, 4);
    return {out.Memory(), out.Memory() + out.Size()};
}

// Runs a command through the shell and returns what it prints. If the pipe cannot be opened the
// result is empty; an exit code other than 0 fails the running test but still returns the output
// for the message.
std::string RunTool(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int rc = pclose(p);
    EXPECT_EQ(rc, 0) << cmd;
    return out;
}

}  // namespace

TEST(TiffDirectoryWriter, TypedWritersDumpAsStated) {
    bool aborting = false;
    IESize stripPos = 0;
    const auto bytes = WriteSample(aborting, stripPos);
    ASSERT_FALSE(aborting);
    const auto path = std::filesystem::temp_directory_path() / ("folio_ifdw_" + std::to_string(getpid()) + ".tif");
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    // An outside reader checks the bytes, so an error that the writer and reader here share would
    // still show. tiffdump has to be installed and on the path, otherwise the shell's exit code
    // fails the test.
    const std::string dump = RunTool("tiffdump -m 1000 '" + path.string() + "' 2>&1");
    std::filesystem::remove(path);
    // Entries sorted by tag, every text ending in a zero that its count
    // includes (up to three characters inline), wide texts as bytes,
    // rationals and blocks out of line.
    const char* expected[] = {
        "ImageWidth (256) SHORT (3) 1<3>\n",
        "ImageLength (257) SHORT (3) 1<2>\n",
        "ImageDescription (270) ASCII (2) 6<Hello\\0>\n",
        "Make (271) ASCII (2) 5<Make\\0>\n",
        "StripOffsets (273) LONG (4) 1<STRIP>\n",
        "XResolution (282) RATIONAL (5) 1<72.5>\n",
        "YResolution (283) RATIONAL (5) 1<300>\n",
        "PageNumber (297) SHORT (3) 2<1 3>\n",
        "Whitepoint (318) RATIONAL (5) 2<0.3127 0.329>\n",
        "Software (305) ASCII (2) 4<abc\\0>\n",
        "TransferFunction (301) SHORT (3) 3<1 2 3>\n",
        "InkSet (332) BYTE (1) 1<0x1>\n",
        "33723 (0x83bb) UNDEFINED (7) 3<0x9 0x8 0x7>\n",
        "40091 (0x9c9b) BYTE (1) 4<0x54 00 00 00>\n",
        "40092 (0x9c9c) BYTE (1) 6<0x61 00 0x62 00 00 00>\n",
        "41729 (0xa301) UNDEFINED (7) 1<0x1>\n",
        "50706 (0xc612) BYTE (1) 4<0x1 0x2 00 00>\n",
    };
    for (std::string e : expected) {
        if (auto k = e.find("STRIP"); k != std::string::npos) e.replace(k, 5, std::to_string(stripPos));
        EXPECT_NE(dump.find(e), std::string::npos) << e << "\n" << dump;
    }
    EXPECT_EQ(dump.find("(272)"), std::string::npos) << "empty string written";
    EXPECT_EQ(dump.find("(33437)"), std::string::npos) << "tag outside the list written";
    EXPECT_EQ(dump.find("(274)"), std::string::npos);
    EXPECT_EQ(dump.find("(700)"), std::string::npos);

    // Sorted order, and out-of-line data at even offsets.
    TIEMemStream s(bytes.data(), static_cast<IESize>(bytes.size()));
    TIETIFFIFDReader r;
    std::int32_t n = 0;
    ASSERT_TRUE(IETIFFOpenIFDReader(s, n, 0, r));
    for (std::int32_t i = 1; i < r.NumTags; ++i) EXPECT_LT(r.Entries()[i - 1].IdTag, r.Entries()[i].IdTag);
    for (std::int32_t i = 0; i < r.NumTags; ++i)
        if (r.IsOutOfLine(i)) {
            EXPECT_EQ(r.GetDataPos(i) % 2, 0) << r.Entries()[i].IdTag;
        }
    EXPECT_EQ(r.LoadedOffset() % 2, 0u);
    // Values that fit the entry are kept in it whatever the writer, or
    // other readers would take their offset for the value.
    EXPECT_FALSE(r.IsOutOfLine(r.FindTAG(33723)));
    EXPECT_FALSE(r.IsOutOfLine(r.FindTAG(273)));
    EXPECT_EQ(r.ReadInteger(273, 0, 0), stripPos);
    EXPECT_EQ(r.ReadWideString(40092), u"ab");
    EXPECT_EQ(r.ReadString(270, true), "Hello");
    EXPECT_EQ(r.ReadRawDataAsArrayOfByte(33723), (std::vector<std::uint8_t>{9, 8, 7}));
}

TEST(TiffDirectoryWriter, ShortWritesRaiseTheAbortFlag) {
    // A read-only memory stream takes no bytes.
    std::uint8_t none[1] = {};
    TIEMemStream ro(none, 0);
    TIETIFFIFDWriter w;
    bool aborting = false;
    // The text needs 12 bytes with its zero, more than the entry holds, so the writer has to use
    // the stream and meets the failure.
    w.WriteString(ro, 270, "longer text", aborting);
    EXPECT_TRUE(aborting);
}

// ---- relocation --------------------------------------------------------------

TEST(TiffDirectoryRelocation, DirectoryWithDataStreamBecomesAbsolute) {
    // Main directory with an EXIF pointer, EXIF directory with a maker note
    // and an Interoperability pointer, all collected in one memory stream.
    bool aborting = false;
    TIEMemoryStream data;
    const std::uint8_t pad[3] = {1, 2, 3};
    data.WriteBuffer(pad, 3);

    // The directories are written from the inside out, because a parent's entry needs the position
    // of its child. The positions count from the start of data for now.
    TIETIFFIFDWriter interop;
    interop.WriteMiniString(1, "R98");
    const IESize interopPos = interop.WriteIFD(data, 0, aborting);

    // A maker note whose offsets count from the file ("SONY DSC " layout).
    const IESize notePos = IEStreamWordAlign(data, aborting);
    std::vector<std::uint8_t> note = {'S', 'O', 'N', 'Y', ' ', 'D', 'S', 'C', ' ', 0, 0, 0};
    auto le = [&](std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) note.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    le(1, 2);
    le(0x2001, 2);
    le(IETIFF_ASCII, 2);
    le(8, 4);
    // The text follows the 12 signature bytes, the 2 byte count, one entry of 12 and the 4 byte
    // link, so it starts 30 bytes into the note. The note's own position is added because this
    // layout does not count from the note.
    le(static_cast<std::uint64_t>(notePos) + 12 + 2 + 12 + 4, 4);
    le(0, 4);
    for (char c : std::string("Sony ok\0", 8)) note.push_back(static_cast<std::uint8_t>(c));
    data.WriteBuffer(note.data(), static_cast<IESize>(note.size()));

    TIETIFFIFDWriter exif;
    exif.WriteString(data, 36867, "2020:01:02 03:04:05", aborting);
    exif.AddTag(IETIFFTAG_MAKERNOTE, IETIFF_UNDEFINED, static_cast<std::int32_t>(note.size()),
                static_cast<std::uint32_t>(notePos));
    exif.WriteSingleLong(IETIFFTAG_INTEROPIFD, static_cast<std::uint32_t>(interopPos));
    const IESize exifPos = exif.WriteIFD(data, 0, aborting);

    TIETIFFIFDWriter main;
    main.WriteSingleShort(256, 1);
    main.WriteString(data, 270, "described", aborting);
    main.WriteSingleLong(IETIFFTAG_EXIFIFD, static_cast<std::uint32_t>(exifPos));

    TIEMemoryStream out;
    const std::uint8_t header[8] = {'I', 'I', 42, 0, 8, 0, 0, 0};
    out.WriteBuffer(header, 8);
    // Puts main behind the header and data along with it, and shifts the offsets in main, in the
    // directories below it and in the maker note by the place where data ends up. The header above
    // was written with 8 beforehand, which the check of at confirms.
    const IESize at = IETIFFWriteIFDWithData(out, main, data, 0, aborting);
    ASSERT_FALSE(aborting);
    ASSERT_EQ(at, 8);

    std::vector<std::uint8_t> file(out.Memory(), out.Memory() + out.Size());
    TIEMemStream s(file.data(), static_cast<IESize>(file.size()));
    auto tags = TIETIFTagsReader::CreateFromStream(s, 0);
    EXPECT_EQ(tags->GetString(270), "described");
    auto ex = TIETIFTagsReader::CreateFromIFD(*tags, IETIFFTAG_EXIFIFD);
    EXPECT_EQ(ex->GetString(36867), "2020:01:02 03:04:05");
    auto io = TIETIFTagsReader::CreateFromIFD(*ex, IETIFFTAG_INTEROPIFD);
    EXPECT_EQ(io->GetString(1), "R98");

    // The maker note's value offset now points at its text in the file.
    const auto raw = ex->GetRawData(IETIFFTAG_MAKERNOTE);
    ASSERT_EQ(raw.size(), note.size());
    TIETagsHandler h;
    // The handler reads from the file's stream and not from the raw copy, because the note's
    // offset counts from the start of the file and means nothing inside the copy.
    s.Seek(ex->IFD().GetDataPos(ex->IFD().FindTAG(IETIFFTAG_MAKERNOTE)), soBeginning);
    ASSERT_TRUE(h.ReadFromStream(s, static_cast<std::int32_t>(raw.size()), true, 0, true));
    EXPECT_EQ(h.GetString(0x2001), "Sony ok");
}

TEST(TiffDirectoryRelocation, BigTiffDirectoriesKeepTheirFormat) {
    for (const auto& f : kFormats) {
        if (!f.big) continue;
        SCOPED_TRACE(f.name);
        Builder m(f);
        // Written first so that main can hold its offset. Its rational takes 8 bytes and stays in
        // the entry, so relocation must leave it alone; the text of 11 bytes is out of line and
        // has to move.
        const std::uint64_t exif = m.dir({{33434, IETIFF_RATIONAL, {Rat(1, 250)}},
                                          {36867, IETIFF_ASCII, {'2', '0', '2', '0', ':', '0', '1', ':', '0', '2', 0}}});
        const std::uint64_t mainAt = m.dir({{256, IETIFF_SHORT, {4}},
                                            {270, IETIFF_ASCII, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 0}},
                                            {IETIFFTAG_EXIFIFD, IETIFF_IFD8, {exif}}});
        // dir has linked the header to the EXIF directory and that to main. The link is cut and
        // the header set to main, so the EXIF directory is reached through its tag alone.
        m.putAt(m.links[0], 0, 8);  // the EXIF directory is not a page
        m.putAt(8, mainAt, 8);
        // Move everything by 100 bytes as a writer placing it later would.
        const std::int64_t delta = 100;
        std::vector<std::uint8_t> bytes = m.b;
        TIEMemoryStream st;
        st.WriteBuffer(bytes.data(), static_cast<IESize>(bytes.size()));
        // Adds 100 to the offsets stored in the directories, while the bytes stay where they are.
        // The stream is passed twice as directories and data share it.
        IETIFFRelocateIFD(st, static_cast<IESize>(mainAt), delta, st, f.little, true);
        // Now the bytes follow: 100 zeros go between the 16 byte header and the rest, so what was
        // at p is at p + 100 and fits the new offsets.
        std::vector<std::uint8_t> moved(16 + 100, 0);
        moved.insert(moved.end(), st.Memory() + 16, st.Memory() + st.Size());
        std::copy(st.Memory(), st.Memory() + 16, moved.begin());
        Builder fix(f);
        fix.b = moved;
        fix.putAt(8, mainAt + 100, 8);
        TIEMemStream s(fix.b.data(), static_cast<IESize>(fix.b.size()));
        auto tags = TIETIFTagsReader::CreateFromStream(s, 0);
        EXPECT_EQ(tags->GetInteger(256), 4);
        EXPECT_EQ(tags->GetString(270), "abcdefghi");
        auto ex = TIETIFTagsReader::CreateFromIFD(*tags, IETIFFTAG_EXIFIFD);
        EXPECT_DOUBLE_EQ(ex->GetRational(33434, 0), 0.004);
        EXPECT_EQ(ex->GetString(36867), "2020:01:02");
    }
}

// ---- file tag reader ---------------------------------------------------------

TEST(TiffTagsReader, AnswersWithoutLoadingAndDefaultsOnNonTiff) {
    Builder w({true, false, "II classic"});
    w.dir({{256, IETIFF_SHORT, {10}}});
    w.dir({{256, IETIFF_SHORT, {20}}, {322, IETIFF_LONG, {16}}, {282, IETIFF_RATIONAL, {Rat(3, 2)}}});
    const auto dir = std::filesystem::temp_directory_path();
    const auto tiff = dir / ("folio_tags_" + std::to_string(getpid()) + ".tif");
    const auto junk = dir / ("folio_tags_" + std::to_string(getpid()) + ".txt");
    for (auto [p, bytes] : {std::pair{tiff, w.b}, std::pair{junk, std::vector<std::uint8_t>(64, 'x')}}) {
        FILE* f = std::fopen(p.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    {
        auto r0 = TIETIFTagsReader::CreateFromFile(tiff.string(), 0);
        EXPECT_EQ(r0->ImageCount(), 2);
        EXPECT_EQ(r0->GetInteger(322), 0);
        EXPECT_FALSE(r0->TagExists(322));
        auto r1 = TIETIFTagsReader::CreateFromFile(tiff.string(), 1);
        EXPECT_EQ(r1->GetInteger(322), 16);
        EXPECT_EQ(r1->TagLength(282), 8);
        EXPECT_DOUBLE_EQ(r1->GetRational(282, 0), 1.5);
        EXPECT_DOUBLE_EQ(r1->GetRational(999, 0.25), 0.25);
        // A file that is there but is no TIFF throws nothing and answers like a directory without
        // entries.
        auto rj = TIETIFTagsReader::CreateFromFile(junk.string(), 0);
        EXPECT_EQ(rj->GetInteger(322), 0);
        EXPECT_EQ(rj->TagLength(256), 0);
        EXPECT_EQ(rj->GetString(270), "");
    }
    std::filesystem::remove(tiff);
    std::filesystem::remove(junk);
    // junk was removed just now, so this is the missing file, which does throw, unlike a file that
    // is there but cannot be understood.
    EXPECT_THROW(TIETIFTagsReader::CreateFromFile(junk.string(), 0), EFOpenError);
}
