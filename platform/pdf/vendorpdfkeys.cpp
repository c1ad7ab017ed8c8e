// Encrypted documents qpdf refuses though a password, or none, opens them
// for every reader: a key length the file states in bytes where qpdf reads
// a fixed one, and files whose pages are not encrypted at all, only their
// attachments.
#include <qpdf/QPDFCryptoProvider.hh>
#include <qpdf/QPDFEmbeddedFileDocumentHelper.hh>
#include <qpdf/QUtil.hh>

#include <algorithm>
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
    // Pages and their strings left unencrypted, only attached files under
    // the password: the pages read without it, the attachments not at all,
    // at every revision that names its filters.
    auto attachmentsOnly = [&] {
        if ((s.V != 4 && s.V != 5) || !IdentityFilter(enc, "/StmF") || !IdentityFilter(enc, "/StrF")) return false;
        found.hexKey = std::string(s.V == 5 ? 64 : 32, '0');
        found.attachmentsLocked = !IdentityFilter(enc, "/EFF");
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

int PDFLeaveOutAttachments(QPDF& q) {
    QPDFEmbeddedFileDocumentHelper files(q);
    const int count = files.hasEmbeddedFiles() ? static_cast<int>(files.getEmbeddedFiles().size()) : 0;
    QPDFObjectHandle names = q.getRoot().getKey("/Names");
    if (names.isDictionary()) names.removeKey("/EmbeddedFiles");
    // Files attached to pages are sealed under the same password.
    int onPages = 0;
    for (QPDFObjectHandle page : q.getAllPages()) {
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (!annots.isArray()) continue;
        for (QPDFObjectHandle a : annots.aitems()) {
            if (!a.isDictionary() || !a.getKey("/Subtype").isNameAndEquals("/FileAttachment")) continue;
            QPDFObjectHandle fs = a.getKey("/FS");
            if (fs.isDictionary() && fs.hasKey("/EF")) {
                fs.removeKey("/EF");
                ++onPages;
            }
        }
    }
    return count + onPages;
}

}  // namespace folio::pdf
