// Encrypted documents qpdf refuses though a password, or none, opens them
// for every reader: a key length the file states in bytes where qpdf reads
// a fixed one, and files whose pages are not encrypted at all, only their
// attachments or some streams. qpdf decrypts every part; this only finds
// the file's own key where qpdf does not, and says which parts stay sealed.
#include <qpdf/QPDFCryptoProvider.hh>
#include <qpdf/QPDFEmbeddedFileDocumentHelper.hh>
#include <qpdf/QUtil.hh>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/pdf/vendorpdfimpl.h"

namespace folio::pdf {

namespace {

// The padding of the standard security handler.
constexpr unsigned char kPad[32] = {0x28, 0xbf, 0x4e, 0x5e, 0x4e, 0x75, 0x8a, 0x41, 0x64, 0x00, 0x4e,
                                    0x56, 0xff, 0xfa, 0x01, 0x08, 0x2e, 0x2e, 0x00, 0xb6, 0xd0, 0x68,
                                    0x3e, 0x80, 0x2f, 0x0c, 0xa9, 0xfe, 0x64, 0x53, 0x69, 0x7a};

std::string Padded(const std::string& password) {
    std::string p = password.substr(0, 32);
    p.append(reinterpret_cast<const char*>(kPad), 32 - p.size());
    return p;
}

std::string MD5(const std::string& data) {
    auto crypto = QPDFCryptoProvider::getImpl();
    crypto->MD5_init();
    crypto->MD5_update(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    crypto->MD5_finalize();
    unsigned char digest[16];
    crypto->MD5_digest(digest);
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

// RC4 under key, and for revision 3 and up under 19 more keys, each the
// key with every byte xor'ed with the round (downward when undoing).
std::string RC4Rounds(const std::string& key, std::string data, int revision, bool undo) {
    auto crypto = QPDFCryptoProvider::getImpl();
    const int rounds = revision >= 3 ? 20 : 1;
    for (int r = 0; r < rounds; ++r) {
        const int x = undo ? rounds - 1 - r : r;
        std::string k = key;
        for (char& c : k) c = static_cast<char>(static_cast<unsigned char>(c) ^ x);
        crypto->RC4_init(reinterpret_cast<const unsigned char*>(k.data()), static_cast<int>(k.size()));
        crypto->RC4_process(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                            reinterpret_cast<unsigned char*>(data.data()));
        crypto->RC4_finalize();
    }
    return data;
}

struct TStandardKey {
    int V = 0, R = 0, P = 0;
    std::string O, U, id1;
    bool metadata = true;
};

// The file key the user password gives at n bytes when /U shows that it
// is the user password, else empty.
std::string UserKey(const TStandardKey& s, const std::string& padded, int n) {
    const QPDF::EncryptionData data(s.V, s.R, n, s.P, s.O, s.U, "", "", "", s.id1, s.metadata);
    const std::string key = QPDF::compute_encryption_key(padded, data);
    if (s.R == 2) return RC4Rounds(key, Padded(""), 2, false) == s.U.substr(0, 32) ? key : std::string();
    const std::string u = RC4Rounds(key, MD5(Padded("") + s.id1), s.R, false);
    return s.U.size() >= 16 && u == s.U.substr(0, 16) ? key : std::string();
}

// The user password an owner password recovers from /O at n bytes.
std::string UserFromOwner(const TStandardKey& s, const std::string& owner, int n) {
    std::string h = MD5(Padded(owner));
    if (s.R >= 3)
        for (int i = 0; i < 50; ++i) h = MD5(h);
    return RC4Rounds(h.substr(0, static_cast<std::size_t>(n)), s.O.substr(0, 32), s.R, true);
}

// The key lengths in bytes the file may mean: its /Length in bits, and
// for a crypt filter's /Length, bits or bytes, which makers write either
// way and the renderer reads as bytes.
std::vector<int> KeyLengths(QPDFObjectHandle enc, int V) {
    std::vector<int> n;
    auto stated = [&](QPDFObjectHandle length, bool bytes) {
        if (!length.isInteger()) return;
        const long long v = length.getIntValue();
        if (v >= 40 && v <= 128 && v % 8 == 0) n.push_back(static_cast<int>(v / 8));
        if (bytes && v >= 5 && v <= 16) n.push_back(static_cast<int>(v));
    };
    if (V == 1) n.push_back(5);
    stated(enc.getKey("/Length"), false);
    if (V == 4) {
        QPDFObjectHandle named = enc.getKey("/StmF"), cf = enc.getKey("/CF");
        if (named.isName() && cf.isDictionary()) stated(cf.getKey(named.getName()).getKey("/Length"), true);
        n.push_back(16);
    }
    if (n.empty()) n.push_back(5);
    std::sort(n.begin(), n.end());
    n.erase(std::unique(n.begin(), n.end()), n.end());
    return n;
}

bool IdentityFilter(QPDFObjectHandle enc, const char* key) {
    QPDFObjectHandle f = enc.getKey(key);
    return f.isNull() || f.isNameAndEquals("/Identity");
}

}  // namespace

TPDFKeyFound PDFKeyQPDFRefused(QPDF& refused, const std::string& password) {
    TPDFKeyFound found;
    QPDFObjectHandle enc = refused.getTrailer().getKey("/Encrypt");
    if (!enc.isDictionary() || !enc.getKey("/Filter").isNameAndEquals("/Standard")) return found;
    QPDFObjectHandle v = enc.getKey("/V"), r = enc.getKey("/R"), o = enc.getKey("/O"), u = enc.getKey("/U");
    if (!r.isInteger() || !o.isString() || !u.isString() || !enc.getKey("/P").isInteger()) return found;
    TStandardKey s;
    s.V = v.isInteger() ? static_cast<int>(v.getIntValue()) : 0;
    s.R = static_cast<int>(r.getIntValue());
    // Streams and strings left unencrypted by default, only attached files
    // or streams that name their own filter under the password: the pages
    // read without it, at every revision that names its filters. The key
    // opens the file and decrypts nothing that is kept: what qpdf would
    // decrypt with it is left out (PDFOpenQPDF).
    auto attachmentsOnly = [&] {
        if ((s.V != 4 && s.V != 5) || !IdentityFilter(enc, "/StmF") || !IdentityFilter(enc, "/StrF")) return false;
        found.hexKey = std::string(s.V == 5 ? 64 : 32, '0');
        found.keyless = true;
        return true;
    };
    // Revision 5 and up (AES 256) has one key length, read as qpdf reads it.
    if (s.R < 2 || s.R > 4 || (s.V != 1 && s.V != 2 && s.V != 4)) {
        attachmentsOnly();
        return found;
    }
    s.P = static_cast<int>(enc.getKey("/P").getIntValue());
    s.O = o.getStringValue();
    s.U = u.getStringValue();
    if (s.O.size() < 32 || s.U.size() < 16) return found;
    QPDFObjectHandle id = refused.getTrailer().getKey("/ID");
    if (id.isArray() && id.getArrayNItems() > 0 && id.getArrayItem(0).isString())
        s.id1 = id.getArrayItem(0).getStringValue();
    QPDFObjectHandle metadata = enc.getKey("/EncryptMetadata");
    s.metadata = !metadata.isBool() || metadata.getBoolValue();
    for (int n : KeyLengths(enc, s.V)) {
        for (const std::string& user : {Padded(password), UserFromOwner(s, password, n)}) {
            const std::string key = UserKey(s, user, n);
            if (!key.empty()) {
                found.hexKey = QUtil::hex_encode(key);
                return found;
            }
        }
    }
    attachmentsOnly();
    return found;
}

namespace {

// Every dictionary of q: each indirect object's (a stream's own) and those
// held directly within it, walked without recursion.
void EveryDictionary(QPDF& q, const std::function<void(QPDFObjectHandle&)>& visit) {
    std::vector<QPDFObjectHandle> walk;
    for (QPDFObjectHandle o : q.getAllObjects()) {
        walk.push_back(o.isStream() ? o.getDict() : o);
        while (!walk.empty()) {
            QPDFObjectHandle d = walk.back();
            walk.pop_back();
            std::vector<QPDFObjectHandle> items;
            if (d.isDictionary()) {
                visit(d);
                for (auto& [key, value] : d.ditems()) items.push_back(value);
            } else if (d.isArray()) {
                items = d.getArrayAsVector();
            }
            for (QPDFObjectHandle& item : items)
                if (!item.isIndirect() && (item.isDictionary() || item.isArray())) walk.push_back(item);
        }
    }
}

// The streams a file specification embeds (/EF: /F, /UF and the older
// platform keys).
std::vector<QPDFObjectHandle> EmbeddedStreams(QPDFObjectHandle& spec) {
    std::vector<QPDFObjectHandle> streams;
    QPDFObjectHandle ef = spec.getKey("/EF");
    if (ef.isDictionary())
        for (auto& [key, value] : ef.ditems())
            if (value.isStream()) streams.push_back(value);
    return streams;
}

bool NamesCryptFilter(QPDFObjectHandle stream) { return stream.getDict().getKey("/Filter").isOrHasName("/Crypt"); }

}  // namespace

void PDFGiveAttachmentsTheirFilter(QPDF& q) {
    int R = 0, P = 0, V = 0;
    QPDF::encryption_method_e streams = QPDF::e_none, strings = QPDF::e_none, files = QPDF::e_none;
    if (!q.isEncrypted(R, P, V, streams, strings, files) || files == streams) return;
    QPDFObjectHandle eff = q.getTrailer().getKey("/Encrypt").getKey("/EFF");
    if (!eff.isName()) return;
    // qpdf reads /EFF but decrypts an attached file by /StmF. Named as the
    // stream's own crypt filter, which the format lets a stream name, the
    // file's filter is qpdf's to apply; qpdf writes no output with it.
    QPDFObjectHandle parms = QPDFObjectHandle::parse("<< /Type /CryptFilterDecodeParms >>");
    std::set<QPDFObjGen> given;
    EveryDictionary(q, [&](QPDFObjectHandle& d) {
        for (QPDFObjectHandle stream : EmbeddedStreams(d)) {
            if (!given.insert(stream.getObjGen()).second || NamesCryptFilter(stream)) continue;
            QPDFObjectHandle dict = stream.getDict(), filter = dict.getKey("/Filter"),
                             decode = dict.getKey("/DecodeParms");
            std::vector<QPDFObjectHandle> filters{QPDFObjectHandle::newName("/Crypt")}, decodes{parms.shallowCopy()};
            decodes[0].replaceKey("/Name", eff);
            const std::vector<QPDFObjectHandle> had = filter.isArray()  ? filter.getArrayAsVector()
                                                      : filter.isName() ? std::vector<QPDFObjectHandle>{filter}
                                                                        : std::vector<QPDFObjectHandle>{};
            for (std::size_t i = 0; i < had.size(); ++i) {
                filters.push_back(had[i]);
                QPDFObjectHandle p = decode.isArray() ? decode.getArrayItem(static_cast<int>(i))
                                     : i == 0         ? decode
                                                      : QPDFObjectHandle::newNull();
                decodes.push_back(p.isDictionary() ? p : QPDFObjectHandle::newNull());
            }
            dict.replaceKey("/Filter", QPDFObjectHandle::newArray(filters));
            dict.replaceKey("/DecodeParms", QPDFObjectHandle::newArray(decodes));
        }
    });
}

std::set<QPDFObjGen> PDFEmbeddedStreams(QPDF& q) {
    std::set<QPDFObjGen> found;
    EveryDictionary(q, [&](QPDFObjectHandle& spec) {
        for (QPDFObjectHandle stream : EmbeddedStreams(spec)) found.insert(stream.getObjGen());
    });
    return found;
}

std::vector<QPDFObjectHandle> PDFStreamsNamingCryptFilters(QPDF& q) {
    std::vector<QPDFObjectHandle> found;
    for (QPDFObjectHandle o : q.getAllObjects())
        if (o.isStream() && NamesCryptFilter(o)) found.push_back(o);
    return found;
}

namespace {

bool EmbedsOneOf(QPDFObjectHandle spec, const std::set<QPDFObjGen>& streams) {
    for (QPDFObjectHandle stream : EmbeddedStreams(spec))
        if (streams.count(stream.getObjGen()) == 1) return true;
    return false;
}

// A file specification's name for a line: a hostile file's may be any size.
std::string SpecName(QPDFObjectHandle spec) {
    QPDFObjectHandle name = spec.getKey("/UF");
    if (!name.isString()) name = spec.getKey("/F");
    if (!name.isString()) return "(unnamed)";
    std::string text = name.getUTF8Value();
    constexpr std::size_t kMost = 200;
    if (text.size() <= kMost) return text;
    std::size_t cut = kMost;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut) + "...";
}

}  // namespace

TPDFSealedParts PDFLeaveOutSealed(QPDF& q, const std::set<QPDFObjGen>& sealed) {
    TPDFSealedParts out;
    if (sealed.empty()) return out;
    // The document's list loses the entries whose files are sealed, and only
    // those (an entry may name a file outside the document).
    QPDFEmbeddedFileDocumentHelper files(q);
    std::vector<std::string> gone;
    if (files.hasEmbeddedFiles())
        for (auto& [name, spec] : files.getEmbeddedFiles())
            if (EmbedsOneOf(spec->getObjectHandle(), sealed)) gone.push_back(name);
    // Every file specification that embeds a sealed stream, wherever it is:
    // the document's list, a page's annotation, another's.
    std::set<QPDFObjGen> told;
    EveryDictionary(q, [&](QPDFObjectHandle& spec) {
        if (!EmbedsOneOf(spec, sealed)) return;
        for (QPDFObjectHandle stream : EmbeddedStreams(spec)) told.insert(stream.getObjGen());
        out.names.push_back("its attachment " + SpecName(spec));
        spec.removeKey("/EF");
        ++out.attachments;
    });
    for (const std::string& name : gone) files.removeEmbeddedFile(name);
    QPDFObjectHandle root = q.getRoot();
    QPDFObjectHandle xmp = root.getKey("/Metadata");
    if (xmp.isStream() && sealed.count(xmp.getObjGen()) == 1) {
        root.removeKey("/Metadata");
        told.insert(xmp.getObjGen());
        out.names.push_back("its XMP packet");
        ++out.other;
    }
    // Any other (a page's content, a picture, a font) is no part to leave
    // out: its pages need the password.
    for (const QPDFObjGen& og : sealed)
        if (told.count(og) == 0) out.pagesSealed = true;
    return out;
}

std::string PDFSealedNote(const std::vector<std::string>& names) {
    // A hostile file may seal thousands: three are named, the rest counted.
    constexpr std::size_t kNamed = 3;
    const std::size_t named = names.size() > kNamed + 1 ? kNamed : names.size();
    std::string line;
    for (std::size_t i = 0; i < named; ++i) {
        if (i > 0) line += i + 1 == names.size() ? " and " : ", ";
        line += names[i];
    }
    if (named < names.size()) line += " and " + std::to_string(names.size() - named) + " more parts";
    return line + (names.size() == 1 ? " is encrypted and no password given opens it: left out"
                                     : " are encrypted and no password given opens them: left out");
}

}  // namespace folio::pdf
