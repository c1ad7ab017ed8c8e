/*
 * Checks how IPTC records are held in a list, saved to bytes and read back, and how image
 * parameters expose them as text fields. Expected buffers are spelled out byte by byte with two
 * small helpers, so a change in layout shows up as a mismatch and not just as a failed round trip.
 * The later tests feed hand-made and damaged buffers to the loader, then edit lists directly, and
 * finally go through TIOParams, whose field calls work on the same list that IPTC_Info() returns.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/buffer/ieexception.h"
#include "image/io/ieiptc.h"
#include "image/io/ioparams.h"

using namespace ie;

namespace {
using Bytes = std::vector<std::uint8_t>;
// The view carries its own length, so zero bytes inside a std::string survive and no terminator is
// added.
Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes r;
    for (const auto& p : parts) r.insert(r.end(), p.begin(), p.end());
    return r;
}
}  // namespace

TEST(IPTC, StandardBufferIsByteExact) {
    TIEIPTCInfoList l;
    l.AddStringItem(2, 120, "Caption");
    const Bytes record = cat({{0x1C, 0x02, 0x78, 0x00, 0x07}, bytes("Caption")});
    // The prefix is 26 bytes: 14 for the signature with its zero, 4 for 8BIM, 2 for the id 0x0404,
    // 2 for an empty padded name and 4 for the big-endian size. That size is 12, five header bytes
    // plus seven of text, so the total is 38.
    const Bytes wrapped = cat({bytes(std::string("Photoshop 3.0\0", 14)), bytes("8BIM"), {0x04, 0x04, 0, 0, 0, 0, 0, 12}, record});
    EXPECT_EQ(l.SaveToStandardBuffer(true), wrapped);
    EXPECT_EQ(wrapped.size(), 38u);
    // Without the Photoshop wrapping, the saver puts a seven-byte version record (2:0, value 0 2)
    // in front and one zero byte after the last record.
    const Bytes bare = cat({{0x1C, 0x02, 0x00, 0x00, 0x02, 0x00, 0x02}, record, {0}});
    EXPECT_EQ(l.SaveToStandardBuffer(false), bare);

    for (const Bytes& b : {wrapped, bare}) {
        TIEIPTCInfoList r;
        ASSERT_TRUE(r.LoadFromStandardBuffer(b.data(), b.size()));
        EXPECT_FALSE(r.UserChanged());
        // Comparing with the last index lets one check serve both layouts, whether or not a
        // version record was loaded ahead of the caption.
        ASSERT_EQ(r.IndexOf(2, 120), r.Count() - 1);
        EXPECT_EQ(r.Strings(r.Count() - 1), "Caption");
    }
}

TEST(IPTC, SkippedRecordsAndEmptyList) {
    TIEIPTCInfoList l;
    EXPECT_TRUE(l.SaveToStandardBuffer(true).empty());
    l.AddStringItem(2, 0, "xx");  // the version record is written by the saver itself
    l.AddStringItem(2, 5, "");    // empty values are left out
    // Both items are skipped, yet the list is not empty, so the 26-byte prefix is still written
    // with no records behind it.
    EXPECT_TRUE(l.SaveToStandardBuffer(true).size() == 26);
    l.AddStringItem(0x102, 0x219, "A");  // numbers are written as their low bytes
    const Bytes b = l.SaveToStandardBuffer(true);
    EXPECT_EQ(Bytes(b.begin() + 26, b.end()), (Bytes{0x1C, 0x02, 0x19, 0x00, 0x01, 'A'}));
    // Offset 25 is the low byte of the resource size: five header bytes plus one value byte.
    EXPECT_EQ(b[25], 6);
}

TEST(IPTC, LongRecordsUseTheExtendedLength) {
    TIEIPTCInfoList l;
    const std::string big(40000, 'k');
    l.AddStringItem(2, 202, big);
    const Bytes b = l.SaveToStandardBuffer(false);
    // The first seven bytes are the version record. A length field of 0x80 0x04 says that four
    // length bytes follow, and 40000 is 0x00009C40.
    EXPECT_EQ(Bytes(b.begin() + 7, b.begin() + 16), (Bytes{0x1C, 2, 202, 0x80, 0x04, 0x00, 0x00, 0x9C, 0x40}));
    TIEIPTCInfoList r;
    ASSERT_TRUE(r.LoadFromStandardBuffer(b.data(), b.size()));
    const int i = r.IndexOf(2, 202);
    ASSERT_GE(i, 0);
    EXPECT_EQ(r.GetItemLength(i), 40000);
    // A record just below the limit keeps the short form.
    TIEIPTCInfoList s;
    s.AddStringItem(2, 202, std::string(32767, 'k'));
    // Offset 10 is the high byte of the two-byte length, after seven version bytes and three of
    // tag, record and data set. 32767 is 0x7FFF, so the top bit that marks the extended form stays
    // clear.
    EXPECT_EQ(s.SaveToStandardBuffer(false)[10], 0x7F);
}

TEST(IPTC, ReadingStartsAtTheLastOfARunOfTagBytes) {
    // Starting at the first 0x1C would give record 0x1C, data set 2 and a length of 0x0500, far
    // past the end.
    const Bytes b = cat({{0x00, 0x1C, 0x1C, 0x02, 0x05, 0x00, 0x03}, bytes("abc")});
    TIEIPTCInfoList l;
    ASSERT_TRUE(l.LoadFromStandardBuffer(b.data(), b.size()));
    ASSERT_EQ(l.Count(), 1);
    EXPECT_EQ(l.RecordNumber(0), 2);
    EXPECT_EQ(l.DataSet(0), 5);
    EXPECT_EQ(l.Strings(0), "abc");
}

TEST(IPTC, AResourceSizeHoldingTheTagByteIsStepedOver) {
    // A record stream of 0x1C05 bytes: the size field holds a 0x1C byte that
    // must not be taken for the start of a record.
    Bytes stream = cat({{0x1C, 0x02, 0x78, 0x1C, 0x00}, Bytes(0x1C00, 'z')});
    ASSERT_EQ(stream.size(), 0x1C05u);
    // Taking the size's 0x1C for a tag would yield record 5, data set 0x1C and length 0x0278,
    // which fits in the buffer and would pass as a real record. The last zero pads the odd-sized
    // data to an even length.
    const Bytes b = cat({bytes(std::string("Photoshop 3.0\0", 14)), bytes("8BIM"), {0x04, 0x04, 0, 0, 0, 0, 0x1C, 0x05}, stream, {0}});
    TIEIPTCInfoList l;
    ASSERT_TRUE(l.LoadFromStandardBuffer(b.data(), b.size()));
    ASSERT_EQ(l.Count(), 1);
    EXPECT_EQ(l.DataSet(0), 120);
    EXPECT_EQ(l.GetItemLength(0), 0x1C00);
}

TEST(IPTC, IPTCAfterOtherResources) {
    // The name is a length byte and three letters, already even, so it needs no padding. The three
    // data bytes do get a pad byte, which the stated size leaves out.
    const Bytes other = cat({bytes("8BIM"), {0x03, 0xED, 0x03, 'a', 'b', 'c', 0, 0, 0, 3, 1, 2, 3, 0}});
    const Bytes iptc = cat({bytes("8BIM"), {0x04, 0x04, 0, 0, 0, 0, 0, 6, 0x1C, 2, 5, 0, 1, 'T'}});
    const Bytes b = cat({bytes(std::string("Photoshop 3.0\0", 14)), other, iptc});
    TIEIPTCInfoList l;
    ASSERT_TRUE(l.LoadFromStandardBuffer(b.data(), b.size()));
    EXPECT_EQ(l.Strings(l.IndexOf(2, 5)), "T");
    TIEPhotoshopResource res;
    ASSERT_TRUE(IEFindPhotoshopResource(b, 0x03ED, res));
    EXPECT_EQ(res.data.size(), 3u);
    ASSERT_TRUE(IEFindPhotoshopResource(b, 0x0404, res));
    EXPECT_EQ(res.data.size(), 6u);
    EXPECT_FALSE(IEFindPhotoshopResource(b, 0x0405, res));
}

TEST(IPTC, MalformedBuffersKeepTheRecordsReadBeforeTheFault) {
    const Bytes good = {0x1C, 2, 5, 0, 1, 'T'};
    struct Case {
        const char* what;
        Bytes tail;
    };
    // Each tail follows one good record, which must be kept while the load still succeeds. In the
    // last case a valid record comes after a stray zero, and reading stops there: stray bytes are
    // skipped before the first record but not between records.
    const Case cases[] = {
        {"value past the end", {0x1C, 2, 6, 0, 9, 'a', 'b'}},
        {"extended header cut", {0x1C, 2, 6, 0x80, 4, 0, 0}},
        {"extended length past the end", {0x1C, 2, 6, 0x80, 4, 0x7F, 0xFF, 0xFF, 0xFF, 'a'}},
        {"negative extended length", {0x1C, 2, 6, 0x80, 4, 0x80, 0, 0, 0, 'a'}},
        {"header cut", {0x1C, 2, 6}},
        {"not a record", {0x00, 0x1C, 2, 6, 0, 1, 'x'}},
    };
    for (const Case& c : cases) {
        const Bytes b = cat({good, c.tail});
        TIEIPTCInfoList l;
        EXPECT_TRUE(l.LoadFromStandardBuffer(b.data(), b.size())) << c.what;
        EXPECT_EQ(l.Count(), 1) << c.what;
    }
    const Bytes noIPTC = cat({bytes(std::string("Photoshop 3.0\0", 14)), bytes("8BIM"), {0x04, 0x04, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}});
    // Every prefix is tried, from zero bytes to the full 26, so a cut in any header field must end
    // in a plain false.
    for (std::size_t n = 0; n <= noIPTC.size(); ++n) {
        TIEIPTCInfoList l;
        EXPECT_FALSE(l.LoadFromStandardBuffer(noIPTC.data(), n));
    }
    TIEIPTCInfoList l;
    EXPECT_FALSE(l.LoadFromStandardBuffer(nullptr, 0));
    EXPECT_TRUE(l.UserChanged());
}

TEST(IPTC, ListOperations) {
    TIEIPTCInfoList l;
    l.AddStringItem(2, 25, "a");
    const std::uint8_t raw[] = {1, 0, 2};
    l.AddBufferItem(2, 80, raw, 3);
    l.InsertStringItem(0, 2, 5, "title");
    EXPECT_EQ(l.IndexOf(2, 80), 2);
    EXPECT_EQ(l.IndexOf(2, 81), -1);
    EXPECT_EQ(l.GetItemLength(2), 3);
    // Out-of-range indexes give null, zero or an empty string from these three accessors, while
    // RecordNumber throws.
    EXPECT_EQ(l.GetItemData(9), nullptr);
    EXPECT_EQ(l.GetItemLength(-1), 0);
    EXPECT_EQ(l.Strings(9), "");
    EXPECT_THROW(l.RecordNumber(3), EIEException);
    l.SetStrings(1, "caf\u00E9");
    EXPECT_EQ(l.GetItemLength(1), 4);  // stored in the 8-bit code page
    EXPECT_EQ(l.Strings(1), "caf\u00E9");
    // This value in 1:90 switches how later strings are stored. The accented letter takes one byte
    // in the code page and two in UTF-8, hence lengths of 4 and then 5.
    l.AddStringItem(1, 90, "\x1B%G");  // UTF-8 from here on
    l.SetStrings(1, "caf\u00E9");
    EXPECT_EQ(l.GetItemLength(1), 5);
    EXPECT_EQ(l.Strings(1), "caf\u00E9");

    TIEIPTCInfoList copy;
    copy.Assign(&l);
    l.DeleteItem(0);
    EXPECT_EQ(copy.Count(), 4);
    EXPECT_TRUE(copy.UserChanged());
    // Assigning null leaves the four copied items in place.
    copy.Assign(nullptr);
    EXPECT_EQ(copy.Count(), 4);
}

TEST(IPTC, FieldAccessOfTheParameters) {
    TIOParams p;
    for (const char* k : {"a", "b", "c"}) p.IPTC_Info().AddStringItem(2, 25, k);
    EXPECT_EQ(p.ReadIPTCField(2, 25), "a, b, c");
    // Writing replaces all three earlier items: the text is split at commas and each part trimmed.
    p.WriteIPTCField(2, 25, " x , y,z ");
    TIEStringList words;
    p.ReadIPTCField(2, 25, words);
    EXPECT_EQ(words, (TIEStringList{"x", "y", "z"}));
    p.WriteIPTCField(2, 25, "");
    EXPECT_EQ(p.IPTC_Info().IndexOf(2, 25), -1);

    // Trailing zeros are cut on reading, and a carriage return comes back as a space.
    p.IPTC_Info().AddStringItem(2, 25, std::string("kw\0\0", 4));
    p.IPTC_Info().AddStringItem(2, 120, "line1\rline2");
    EXPECT_EQ(p.ReadIPTCField(2, 25), "kw");
    EXPECT_EQ(p.IPTC_Photoshop(120), "line1 line2");
    EXPECT_EQ(p.ReadIPTCField(2, 999), "");

    p.WriteIPTCField(2, 5, "Title");
    // The flag is cleared first so that the next check sees only the effect of the repeated write.
    p.IPTC_Info().SetUserChanged(false);
    p.WriteIPTCField(2, 5, "Title");  // equal: nothing changes
    EXPECT_FALSE(p.IPTC_Info().UserChanged());
    p.SetIPTC_Photoshop(5, "Other");
    EXPECT_EQ(p.ReadIPTCField(2, 5), "Other");
    p.WriteIPTCField(2, 5, "");
    EXPECT_EQ(p.IPTC_Info().IndexOf(2, 5), -1);

    p.WriteIPTCField(2, 80, TIEStringList{"A", "", "B"});
    p.ReadIPTCField(2, 80, words);
    EXPECT_EQ(words, (TIEStringList{"A", "B"}));
    p.ClearIPTCField(2, 80);
    EXPECT_EQ(p.IPTC_Info().IndexOf(2, 80), -1);
}
