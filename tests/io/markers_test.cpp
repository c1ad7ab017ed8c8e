/*
 * Checks the list of JPEG markers and the way XMP packets travel in it. The first tests cover
 * searching, filtering, sorting, copying and the size limit of the list itself. The XMP tests then
 * build marker data from a packet, put them into a list, mostly in reverse order, and load them
 * into fresh TIOParams to compare what arrives. Packets too big for one marker are split on
 * building and joined on loading, so those tests also damage the pieces or overfill the packet and
 * look at the notes that report a loss.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/buffer/ieexception.h"
#include "image/buffer/iestream.h"
#include "image/io/iedictionary.h"
#include "image/io/iemarkers.h"
#include "image/io/ioparams.h"

using namespace ie;

namespace {
std::vector<int> codes(const TIEMarkerList& l) {
    std::vector<int> r;
    for (int i = 0; i < l.Count(); ++i) r.push_back(l.GetMarkerType(i));
    return r;
}
// Lays out an ICC chunk: the 12-byte identifier with its zero, the sequence number at offset 12,
// the chunk count 3 at offset 13, then the payload.
std::string iccChunk(std::uint8_t seq) {
    std::string d("ICC_PROFILE\0", 12);
    d += static_cast<char>(seq);
    d += static_cast<char>(3);
    d += "profile";
    return d;
}
void add(TIEMarkerList& l, std::uint8_t code, const std::string& data) { l.AddMarker(code, data.data(), data.size()); }
}  // namespace

TEST(Markers, IndexOfAndClearExcept) {
    TIEMarkerList l;
    add(l, 0xE1, "a");
    add(l, 0xED, "b");
    add(l, 0xFE, "c");
    EXPECT_EQ(l.IndexOf(0xED), 1);
    EXPECT_EQ(l.IndexOf(0xE2), -1);

    TIEMarkerList m;
    const char* tags[] = {"0", "1", "2", "3", "4"};
    int i = 0;
    // Each marker gets a different digit as data, so the two 0xE2 markers can be told apart and
    // their order checked after filtering.
    for (std::uint8_t code : {0xE0, 0xE2, 0xE1, 0xE2, 0xFE}) add(m, code, tags[i++]);
    m.ClearExcept({0xE2});
    ASSERT_EQ(m.Count(), 2);
    EXPECT_EQ(m.GetMarkerData(0)[0], '1');
    EXPECT_EQ(m.GetMarkerData(1)[0], '3');
    m.DeleteMarkerInstances(0xE2);
    EXPECT_EQ(m.Count(), 0);
}

TEST(Markers, SortOrdersICCChunksAndPutsEXIFFirst) {
    TIEMarkerList l;
    add(l, 0xED, "iptc");
    add(l, 0xE2, iccChunk(3));
    add(l, 0xE2, iccChunk(1));
    add(l, 0xE1, "xmp");
    add(l, 0xE0, "jfif");
    add(l, 0xE2, iccChunk(2));
    l.Sort();
    EXPECT_EQ(codes(l), (std::vector<int>{0xE0, 0xE1, 0xE2, 0xE2, 0xE2, 0xED}));
    // Byte 12 is the sequence number, so indexes 2, 3 and 4 must hold chunks 1, 2 and 3 although
    // they were added as 3, 1, 2.
    for (int i = 2; i < 5; ++i) EXPECT_EQ(l.GetMarkerData(i)[12], i - 1);

    TIEMarkerList m;
    add(m, 0xE1, std::string(IEXMPSignature) + "<x/>");
    // Both markers have code 0xE1, so only their content can order them. The explicit length keeps
    // the two zeros after Exif, which a plain literal would cut off.
    add(m, 0xE1, std::string("Exif\0\0II", 8));
    m.Sort();
    EXPECT_EQ(m.GetMarkerData(0)[0], 'E');
    EXPECT_EQ(m.GetMarkerData(1)[0], 'h');
}

TEST(Markers, EditingAndCopies) {
    TIEMarkerList l;
    add(l, 0xE1, "one");
    // The argument orders differ: InsertMarker takes the data before the code, SetMarker the code
    // before the data.
    l.InsertMarker(0, "zero", 0xE0, 4);
    l.SetMarker(1, 0xFE, "uno", 3);
    EXPECT_EQ(codes(l), (std::vector<int>{0xE0, 0xFE}));
    EXPECT_EQ(l.GetMarkerLength(1), 3);
    const auto stream = l.GetMarkerStream(1);
    char text[4] = {};
    // Asking for eight bytes returns just the three the marker holds. The fourth byte of the array
    // stays zero and ends the string for the comparison below.
    EXPECT_EQ(stream->Read(text, 8), 3);
    EXPECT_STREQ(text, "uno");
    TIEMarkerList copy;
    copy.Assign(&l);
    l.DeleteMarker(0);
    l.Clear();
    ASSERT_EQ(copy.Count(), 2);
    // The copy owns its data, since it still reads back after the source list was cleared.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy.GetMarkerData(1)), 3), "uno");
    copy.Assign(nullptr);
    EXPECT_EQ(copy.Count(), 2);
    EXPECT_THROW(copy.GetMarkerType(2), EIEException);
}

TEST(Markers, DataTooLongForOneMarkerAreRefused) {
    TIEMarkerList l;
    // 65535 is the largest length a two-byte field can express. One byte more throws, and the
    // refused calls leave the count and the existing marker as they were.
    const std::vector<std::uint8_t> max(65535, 1), over(65536, 1);
    EXPECT_EQ(l.AddMarker(0xE1, max.data(), max.size()), 0);
    EXPECT_EQ(l.GetMarkerLength(0), 65535);
    EXPECT_THROW(l.AddMarker(0xE1, over.data(), over.size()), EIEException);
    EXPECT_THROW(l.SetMarker(0, 0xE1, over.data(), over.size()), EIEException);
    EXPECT_EQ(l.Count(), 1);
    EXPECT_EQ(l.GetMarkerLength(0), 65535);
}

TEST(XMP, FindBuildAndLoad) {
    const std::string sig(IEXMPSignature);
    EXPECT_EQ(sig.size(), 29u);
    // The signature is 28 characters and a zero. Alone it carries no packet, so the result is
    // null.
    EXPECT_EQ(IEFindXMPPacket(sig.data(), sig.size()), nullptr);
    const std::string marker = sig + "<p/>";
    // The result points into the caller's buffer, just past the signature, so it is valid only as
    // long as that buffer is.
    EXPECT_EQ(IEFindXMPPacket(marker.data(), marker.size()), reinterpret_cast<const std::uint8_t*>(marker.data()) + 29);
    const std::string noZero = std::string(sig.data(), 28) + "xxxxx";
    EXPECT_EQ(IEFindXMPPacket(noZero.data(), noZero.size()), nullptr);
    const std::string other = "http://ns.example.com/xap/1.0/" + std::string(5, '\0');
    EXPECT_EQ(IEFindXMPPacket(other.data(), other.size()), nullptr);

    TIOParams p;
    std::string packet = "<x:xmpmeta>";
    while (packet.size() < 988) packet += "<a>b</a>";
    // The cut falls inside an element, so the packet is not well-formed XML. The 12-character
    // closing tag brings it to 1000 bytes, and the equality check below shows that a packet
    // fitting one marker passes through unparsed.
    packet.resize(988);
    packet += "</x:xmpmeta>";
    ASSERT_EQ(packet.size(), 1000u);
    p.SetXMP_Info(packet);
    const auto block = IEBuildXMPJpegMarker(p);
    ASSERT_EQ(block.size(), 1029u);
    EXPECT_TRUE(std::equal(sig.begin(), sig.end(), block.begin()));
    TIOParams q;
    EXPECT_TRUE(IELoadXMPFromJpegMarker(block.data(), block.size(), q));
    EXPECT_EQ(q.XMP_Info(), packet);
    EXPECT_TRUE(q.Dict().HasKey("XMP"));
    // Data that are not XMP return false and leave the packet loaded before untouched.
    EXPECT_FALSE(IELoadXMPFromJpegMarker("Exif\0\0", 6, q));
    EXPECT_EQ(q.XMP_Info(), packet);
}

namespace {

// A packet of n descriptions, each holding a text of size bytes under its
// own property, with namespaces declared on rdf:RDF as many writers do.
std::string BigPacket(int n, std::size_t size) {
    std::string p =
        "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
        "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' xmlns:t='http://example.com/t/'>";
    // Each description has its own property name and fill letter, so a lost or swapped text can be
    // recognised in the joined packet.
    for (int i = 0; i < n; ++i)
        p += "<rdf:Description rdf:about=''><t:P" + std::to_string(i) + ">" +
             std::string(size, static_cast<char>('a' + i % 26)) + "</t:P" + std::to_string(i) + "></rdf:Description>";
    return p + "</rdf:RDF></x:xmpmeta>" + std::string(2048, ' ') + "<?xpacket end='w'?>";
}

// The markers in the reverse of their writing order.
void AddReversed(TIEMarkerList& l, const std::vector<std::vector<std::uint8_t>>& datas) {
    for (auto it = datas.rbegin(); it != datas.rend(); ++it) l.AddMarker(0xE1, it->data(), it->size());
}

}  // namespace

// A packet one marker cannot hold is written as a standard packet and the
// pieces of an extended part, every marker within a JPEG segment, and read
// back whole from the pieces in any order; a packet that fits stays one
// marker.
TEST(Markers, XMPOfAnySizeGoesIntoJpegMarkersAndComesBackWhole) {
    // The sizes give about 300 bytes for one marker, 180000 bytes made of texts that each fit a
    // marker, and 280000 bytes where a single text is already longer than a marker.
    for (const auto& [n, size] :
         {std::pair{3, std::size_t{100}}, std::pair{6, std::size_t{30000}}, std::pair{2, std::size_t{140000}}}) {
        const std::string packet = BigPacket(n, size);
        const auto datas = IEBuildXMPJpegMarkers(packet);
        ASSERT_FALSE(datas.empty());
        EXPECT_EQ(datas.size() == 1, packet.size() < 65502);
        // A JPEG segment's two-byte length counts itself, which leaves 65535 - 2 = 65533 bytes for
        // data.
        for (const auto& d : datas) EXPECT_LE(d.size(), 65533u);
        TIEMarkerList l;
        AddReversed(l, datas);
        TIOParams q;
        ASSERT_TRUE(IELoadXMPFromJpegMarkers(l, q));
        const std::string& got = q.XMP_Info();
        // A split packet is searched for its properties rather than compared as a whole. The text
        // is matched with both its start and end tags, so a missing or repeated byte at a joint
        // would fail.
        for (int i = 0; i < n; ++i) {
            const std::string text = ">" + std::string(size, static_cast<char>('a' + i % 26)) + "</t:P";
            EXPECT_NE(got.find("<t:P" + std::to_string(i) + text), std::string::npos) << n << " " << i;
        }
        // The property naming the extended part has no meaning once the pieces are joined, so it
        // must be gone.
        EXPECT_EQ(got.find("HasExtendedXMP"), std::string::npos);
        if (datas.size() == 1) {
            EXPECT_EQ(got, packet);
        }
    }
}

// Pieces that cover the stated length are joined whatever their MD5, with
// a note; pieces that do not leave the standard packet, which then names
// no extended part, and the note says how much was left out.
TEST(Markers, ExtendedXMPIsJoinedWhenWholeAndOtherwiseNotNamed) {
    const auto datas = IEBuildXMPJpegMarkers(BigPacket(2, 140000));
    ASSERT_GE(datas.size(), 3u);
    auto tampered = datas;  // one byte of the data changed: the MD5 differs
    // Flipping one bit keeps the length intact, so only the MD5 comparison can notice the change.
    tampered.back()[tampered.back().size() - 200] ^= 1;
    auto missing = datas;
    // Index 0 is the standard packet, which must stay for the load to succeed, so the first piece
    // of the extended part is removed instead.
    missing.erase(missing.begin() + 1);
    auto lying = datas;  // a full length beyond the pieces
    // An extension marker starts with a 35-byte signature and the 32-character MD5 name, followed
    // by the big-endian full length. Setting its top byte to 0x7F claims about two billion bytes.
    // Since the list is filled in reverse, this piece is also the first one met.
    lying.back()[35 + 32] = 0x7F;
    struct TCase {
        const std::vector<std::vector<std::uint8_t>>* Markers;
        bool Joined;
        std::string Note;
    };
    // The cases hold pointers to the vectors above, which therefore have to outlive this array.
    const TCase cases[] = {{&datas, true, ""},
                           {&tampered, true, "whose MD5 is not its name"},
                           {&missing, false, "left out: its pieces hold"},
                           {&lying, false, "left out: its pieces hold"}};
    for (const TCase& c : cases) {
        TIEMarkerList l;
        AddReversed(l, *c.Markers);
        TIOParams q;
        // Loading succeeds even when the extended part is left out; the note is what tells the
        // caller.
        ASSERT_TRUE(IELoadXMPFromJpegMarkers(l, q));
        const std::string& got = q.XMP_Info();
        EXPECT_EQ(got.find("HasExtendedXMP"), std::string::npos) << c.Note;
        // Two texts of 140000 bytes cannot sit in the standard packet, so the presence of P1 shows
        // whether the extended part was joined.
        EXPECT_EQ(got.find("<t:P1>") != std::string::npos, c.Joined) << c.Note;
        if (c.Note.empty())
            EXPECT_EQ(q.XMP_ReadNote(), "");
        else
            EXPECT_NE(q.XMP_ReadNote().find(c.Note), std::string::npos) << q.XMP_ReadNote();
    }
}

// A packet whose frame no split fits (a comment or a toolkit name of 120
// KB beside its data) loses that first: its data arrive, and what it lost
// is named.
TEST(Markers, APacketLosesItsCommentsAndToolkitNameBeforeItsData) {
    const std::string big(120000, 'c');
    const std::string label =
        "<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/'><xmp:Label>Keep</xmp:Label>"
        "</rdf:Description>";
    struct TCase {
        std::string Packet, Lost;
    };
    // Both oversized strings lie outside the descriptions, so moving properties to the extended
    // part would not make room. The comment is dropped whole, while the toolkit name is cut to 256
    // bytes.
    const TCase cases[] = {
        {"<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
         "<!--" +
             big + "-->" + label + "</rdf:RDF></x:xmpmeta>",
         "the XMP packet's XML comments"},
        {"<x:xmpmeta xmlns:x='adobe:ns:meta/' x:xmptk='" + big +
             "'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>" + label + "</rdf:RDF></x:xmpmeta>",
         "all but 256 bytes of the XMP packet's x:xmptk of 120000"},
    };
    for (const TCase& c : cases) {
        std::vector<std::string> dropped;
        const auto datas = IEBuildXMPJpegMarkers(c.Packet, &dropped);
        ASSERT_FALSE(datas.empty()) << c.Lost;
        // Comparing the whole vector also proves that nothing else was reported as lost.
        EXPECT_EQ(dropped, std::vector<std::string>{c.Lost});
        for (const auto& d : datas) EXPECT_LE(d.size(), 65533u);
        TIEMarkerList l;
        AddReversed(l, datas);
        TIOParams q;
        ASSERT_TRUE(IELoadXMPFromJpegMarkers(l, q));
        EXPECT_NE(q.XMP_Info().find("<xmp:Label>Keep</xmp:Label>"), std::string::npos) << c.Lost;
    }
}
