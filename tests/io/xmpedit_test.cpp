#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/io/iexmpedit.h"

namespace ie {
namespace {

constexpr char kHead[] =
    "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
    "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>";
constexpr char kTail[] = "</rdf:RDF></x:xmpmeta><?xpacket end='w'?>";

std::string Packet(const std::string& body) { return kHead + body + kTail; }

// A simple value is changed in both forms XMP writes it, and only the
// property named: a longer name that begins alike stays.
TEST(XMPEdit, SetsASimpleValueInEitherForm) {
    struct TCase {
        std::string Body, Want;
        bool Found;
    };
    const TCase cases[] = {
        {"<rdf:Description rdf:about='' xmlns:tiff='http://ns.adobe.com/tiff/1.0/' tiff:Orientation='6'/>",
         "<rdf:Description rdf:about='' xmlns:tiff='http://ns.adobe.com/tiff/1.0/' tiff:Orientation='1'/>", true},
        {"<rdf:Description rdf:about=''><tiff:Orientation>8</tiff:Orientation></rdf:Description>",
         "<rdf:Description rdf:about=''><tiff:Orientation>1</tiff:Orientation></rdf:Description>", true},
        {"<rdf:Description rdf:about='' tiff:Orientation = \"3\"/>",
         "<rdf:Description rdf:about='' tiff:Orientation = \"1\"/>", true},
        {"<rdf:Description rdf:about='' tiff:OrientationX='6'/>",
         "<rdf:Description rdf:about='' tiff:OrientationX='6'/>", false},
        {"", "", false},
    };
    for (const TCase& c : cases) {
        std::string packet = Packet(c.Body);
        EXPECT_EQ(IEXMPSetSimple(packet, "tiff:Orientation", "1"), c.Found) << c.Body;
        EXPECT_EQ(packet, Packet(c.Want)) << c.Body;
    }
}

// A text goes in whole, escaped, in its own description with its
// namespace; a packet that names the property already is left alone, and
// an empty one becomes a packet.
TEST(XMPEdit, AddsATextOnlyWhereThePacketHasNone) {
    std::string packet = Packet("<rdf:Description rdf:about=''/>");
    ASSERT_TRUE(IEXMPAddText(packet, "dc:description", TIEXMPTextKind::LangAlt, "Łódź & <co>"));
    EXPECT_EQ(packet, Packet("<rdf:Description rdf:about=''/><rdf:Description rdf:about=\"\" "
                             "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:description><rdf:Alt><rdf:li "
                             "xml:lang=\"x-default\">Łódź &amp; &lt;co&gt;</rdf:li></rdf:Alt></dc:description>"
                             "</rdf:Description>"));
    const std::string before = packet;
    EXPECT_FALSE(IEXMPAddText(packet, "dc:description", TIEXMPTextKind::LangAlt, "other"));
    EXPECT_FALSE(IEXMPAddText(packet, "xx:Unknown", TIEXMPTextKind::Simple, "v"));
    EXPECT_EQ(packet, before);

    std::string made;
    ASSERT_TRUE(IEXMPAddText(made, "dc:creator", TIEXMPTextKind::Seq, "Ann"));
    EXPECT_TRUE(IEXMPHasProperty(made, "dc:creator"));
    EXPECT_NE(made.find("<dc:creator><rdf:Seq><rdf:li>Ann</rdf:li></rdf:Seq></dc:creator>"), std::string::npos);
    EXPECT_NE(made.find("</rdf:RDF>"), std::string::npos);
}

// PNG texts go where exiftool maps them, every other keyword under a name
// XML allows in a namespace of ours; a property the packet holds with
// another value keeps it, and the text not taken comes back named. Taken
// again, nothing is named twice.
TEST(XMPEdit, TakesPNGTextsAsExiftoolMapsThem) {
    struct TCase {
        std::string Key, Value, Holds;
    };
    const TCase cases[] = {
        {"Title", "Łódź", "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Łódź</rdf:li></rdf:Alt></dc:title>"},
        {"Author", "Ann", "<dc:creator><rdf:Seq><rdf:li>Ann</rdf:li></rdf:Seq></dc:creator>"},
        {"Description", "a & b", "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">a &amp; b</rdf:li>"},
        {"Copyright", "(c) Ann", "<dc:rights><rdf:Alt><rdf:li xml:lang=\"x-default\">(c) Ann</rdf:li>"},
        {"Comment", "Café", "<pngtext:Comment>Café</pngtext:Comment>"},
        {"Creation Time", "2020", "<pngtext:Creation_Time>2020</pngtext:Creation_Time>"},
        {"date:create", "2021", "<pngtext:date_create>2021</pngtext:date_create>"},
        {"1st (über)", "x", "<pngtext:_1st__über_>x</pngtext:_1st__über_>"},
    };
    for (const TCase& c : cases) {
        std::string packet;
        EXPECT_TRUE(IEXMPAddPNGText(packet, {c.Key}, {c.Value}).empty()) << c.Key;
        EXPECT_NE(packet.find(c.Holds), std::string::npos) << c.Key << ": " << packet;
    }
    std::string packet = Packet(
        "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'>"
        "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Own</rdf:li></rdf:Alt></dc:title>"
        "</rdf:Description>");
    const std::vector<std::string> kept = IEXMPAddPNGText(packet, {"Title", "Comment"}, {"Png", "Note"});
    EXPECT_EQ(kept, std::vector<std::string>{"Title (the XMP packet holds a dc:title of its own)"});
    EXPECT_NE(packet.find(">Own<"), std::string::npos);
    EXPECT_EQ(packet.find(">Png<"), std::string::npos);
    const std::string once = packet;
    EXPECT_EQ(IEXMPAddPNGText(packet, {"Comment"}, {"Note"}), std::vector<std::string>{});
    EXPECT_EQ(packet, once);
}

// A text set replaces the property in whichever form the packet held it,
// every copy of it, and no property whose name only begins alike.
TEST(XMPEdit, SetsATextInPlaceOfEveryFormerValue) {
    const std::string added =
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
        "<dc:rights><rdf:Alt><rdf:li xml:lang=\"x-default\">New</rdf:li></rdf:Alt>"
        "</dc:rights></rdf:Description>";
    struct TCase {
        std::string Body, Kept;
    };
    const TCase cases[] = {
        {"<rdf:Description rdf:about=''><dc:rights><rdf:Alt><rdf:li xml:lang='x-default'>Old</rdf:li>"
         "<rdf:li xml:lang='pl'>Stare</rdf:li></rdf:Alt></dc:rights></rdf:Description>",
         "<rdf:Description rdf:about=''></rdf:Description>"},
        {"<rdf:Description rdf:about='' dc:rights='Old' dc:rightsX='x'/><rdf:Description><dc:rights/>"
         "</rdf:Description>",
         "<rdf:Description rdf:about='' dc:rightsX='x'/><rdf:Description></rdf:Description>"},
        {"", ""},
    };
    for (const TCase& c : cases) {
        std::string packet = Packet(c.Body);
        ASSERT_TRUE(IEXMPSetText(packet, "dc:rights", TIEXMPTextKind::LangAlt, "New")) << c.Body;
        EXPECT_EQ(packet, Packet(c.Kept + added)) << c.Body;
    }
    std::string packet = Packet("<rdf:Description rdf:about='' dc:rights='Old'/>");
    EXPECT_FALSE(IEXMPSetText(packet, "xx:rights", TIEXMPTextKind::Simple, "New"));
}

}  // namespace
}  // namespace ie
