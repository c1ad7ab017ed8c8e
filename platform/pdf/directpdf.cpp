// The direct writer: objects numbered as they are laid out (catalog, page
// tree and information first, then page, content, image, mask and profile of each
// page), the file text and the images' coded bytes gathered as pieces and
// written with one call, the cross-reference table from the pieces' offsets.
#include "platform/pdf/directpdf.h"

#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "image/buffer/iepartfile.h"
#include "image/buffer/ietext.h"
#include "image/formats/tiff/codec/iedeflate.h"

namespace folio::pdf {

namespace {

// The largest page side TVendorPDF takes, in points.
constexpr double kMaxPageSide = 14400.0 * 100;
// A classic cross-reference entry holds ten digits of offset.
constexpr std::int64_t kMaxClassicOffset = 9'999'999'999;

// Unicode of PDFDocEncoding's codes 0x18-0x1F and 0x80-0xA0 (0 where the
// code is undefined); the other codes below 0x100 are their own code point,
// except 0x7F and 0xAD, which are undefined.
constexpr char16_t kDocLow[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
constexpr char16_t kDocHigh[33] = {0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039,
                                   0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A,
                                   0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160, 0x0178, 0x017D, 0x0131,
                                   0x0142, 0x0153, 0x0161, 0x017E, 0,      0x20AC};

// The PDFDocEncoding code of a character; -1 when it has none.
int DocCode(char32_t c) {
    if (c < 0x18 || (c >= 0x20 && c < 0x7F) || (c >= 0xA1 && c <= 0xFF && c != 0xAD)) return static_cast<int>(c);
    for (int i = 0; i < 8; ++i)
        if (kDocLow[i] == c) return 0x18 + i;
    for (int i = 0; i < 33; ++i)
        if (kDocHigh[i] != 0 && kDocHigh[i] == c) return 0x80 + i;
    return -1;
}

TPDFBytes Coded(std::string_view samples) {
    return TPDFBytes::Adopt(
        ie::IEDeflateAtLevel(reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size(), 6));
}

constexpr const char* kInfoKeys[6] = {"/Author", "/Title", "/Subject", "/Keywords", "/Producer", "/Creator"};

}  // namespace

// The file as pieces: runs of the file's own text and the images' bytes,
// which are written where they lie.
class TDirectPDF::TLayout {
public:
    std::string& Text() { return fText; }
    // Where the next byte goes in the file.
    std::int64_t Offset() const { return fDone + static_cast<std::int64_t>(fText.size() - fTextStart); }
    void Data(std::string_view bytes) {
        Flush();
        fPieces.push_back({nullptr, 0, bytes.data(), bytes.size()});
        fDone += static_cast<std::int64_t>(bytes.size());
    }
    // Bytes that wait in a work file until written.
    void Aside(int fd, std::int64_t at, std::int64_t size) {
        Flush();
        fPieces.push_back({nullptr, 0, nullptr, static_cast<std::size_t>(size), fd, at});
        fDone += size;
    }
    // The pieces from here on belong to the next page.
    void NextPage() {
        Flush();
        if (!fPieces.empty()) fPieces.back().PageEnd = true;
    }
    void Flush() {
        if (fText.size() == fTextStart) return;
        fPieces.push_back({&fText, fTextStart, nullptr, fText.size() - fTextStart});
        fDone += static_cast<std::int64_t>(fText.size() - fTextStart);
        fTextStart = fText.size();
    }
    // each(bytes, size, lasting): bytes read from a work file are only
    // there for the call (lasting false). pageEnd() after the last piece
    // before each page's own; false from it ends the walk.
    template <class Each, class PageEnd>
    void ForEach(Each&& each, PageEnd&& pageEnd) const {
        std::string chunk;
        for (const TPiece& p : fPieces) {
            Piece(p, each, chunk);
            if (p.PageEnd && !pageEnd()) return;
        }
    }
    template <class Each>
    void ForEach(Each&& each) const {
        ForEach(each, [] { return true; });
    }

private:
    struct TPiece {
        const std::string* Text;
        std::size_t At;
        const char* Bytes;
        std::size_t Size;
        int Fd = -1;
        std::int64_t FileAt = 0;
        bool PageEnd = false;
    };
    template <class Each>
    static void Piece(const TPiece& p, Each& each, std::string& chunk) {
        if (p.Fd < 0) {
            each(p.Bytes != nullptr ? p.Bytes : p.Text->data() + p.At, p.Size, true);
            return;
        }
        chunk.resize(std::min<std::size_t>(p.Size, std::size_t{1} << 20));
        for (std::size_t done = 0; done < p.Size;) {
            const std::size_t want = std::min(chunk.size(), p.Size - done);
            const ssize_t got = ::pread(p.Fd, chunk.data(), want, static_cast<off_t>(p.FileAt + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0)
                PDFFail("cannot read a page image back from its work file: " + ie::IEErrorText(got < 0 ? errno : EIO));
            each(chunk.data(), static_cast<std::size_t>(got), false);
            done += static_cast<std::size_t>(got);
        }
    }
    std::string fText;
    std::size_t fTextStart = 0;
    std::int64_t fDone = 0;
    std::vector<TPiece> fPieces;
};

std::string PDFTextString(const std::string& utf8) {
    std::string doc;
    bool fits = true;
    for (std::size_t pos = 0; pos < utf8.size() && fits;) {
        const std::size_t at = pos;
        const char32_t c = ie::IEDecodeUtf8(utf8, pos);
        // A malformed sequence decodes as U+FFFD, which has no code.
        const int code = c == 0xFFFD && utf8.compare(at, 3, "\xEF\xBF\xBD") != 0 ? -1 : DocCode(c);
        if (code < 0)
            fits = false;
        else
            doc += static_cast<char>(code);
    }
    // Text that would begin like a byte-order mark is read as one.
    if (fits && (doc.rfind("\xFE\xFF", 0) == 0 || doc.rfind("\xFF\xFE", 0) == 0 || doc.rfind("\xEF\xBB\xBF", 0) == 0))
        fits = false;
    if (!fits) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        std::string hex = "<FEFF";
        for (const char16_t u : ie::IEUtf8ToUtf16(utf8))
            for (int shift = 12; shift >= 0; shift -= 4) hex += kHex[(u >> shift) & 0xF];
        return hex + ">";
    }
    std::string out = "(";
    for (const char ch : doc) {
        const auto b = static_cast<unsigned char>(ch);
        switch (ch) {
            case '(': out += "\\("; break;
            case ')': out += "\\)"; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (b < 0x20 || b == 0x7F) {
                    char oct[5];
                    std::snprintf(oct, sizeof oct, "\\%03o", b);
                    out += oct;
                } else {
                    out += ch;
                }
        }
    }
    return out + ")";
}

TDirectPDF::~TDirectPDF() {
    if (fAside >= 0) ::close(fAside);
}

void TDirectPDF::KeepInMemory(std::int64_t bytes, std::function<std::string()> workFile) {
    fMemoryLimit = std::max<std::int64_t>(bytes, 0);
    fWorkFile = std::move(workFile);
}

TDirectPDF::TAside TDirectPDF::PutAside(std::string_view bytes) {
    if (fAside < 0) {
        fAsideName = fWorkFile ? fWorkFile() : std::string();
        PDFRequire(!fAsideName.empty(), "cannot create a work file for the page images");
        fAside = ie::IEOpenWorkFileEmpty(fAsideName);
        if (fAside < 0) PDFFail("cannot open the work file " + fAsideName + ": " + ie::IEErrorText(errno));
    }
    const TAside aside{fAsideBytes, static_cast<std::int64_t>(bytes.size())};
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t put = ::pwrite(fAside, bytes.data() + done, bytes.size() - done,
                                     static_cast<off_t>(fAsideBytes + static_cast<std::int64_t>(done)));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0)
            PDFFail("cannot write the work file " + fAsideName + ": " + ie::IEErrorText(put < 0 ? errno : ENOSPC));
        done += static_cast<std::size_t>(put);
    }
    fAsideBytes += aside.Size;
    return aside;
}

void TDirectPDF::AddPage(TPDFRawImage image, double width, double height) {
    if (image.filter == TPDFRawImage::Raw) image.data = Coded(image.data.View());
    if (!image.softMask.empty() && !image.maskFlate) image.softMask = Coded(image.softMask.View());
    image.maskFlate = true;
    if (!image.profile.empty()) image.profile = std::string(Coded(image.profile).View());
    // The profile and palette stay in memory, counted with the images.
    const auto bytes = static_cast<std::int64_t>(image.data.size() + image.softMask.size() + image.profile.size() +
                                                 image.palette.size());
    TPage page{{}, 0, 0, {}, {}};
    if (fMemoryLimit >= 0 && fImageBytes + bytes > fMemoryLimit) {
        // Written before the page joins, so a failure leaves the document
        // as it was.
        page.Data = PutAside(image.data.View());
        if (!image.softMask.empty()) page.Mask = PutAside(image.softMask.View());
        image.data.clear();
        image.softMask.clear();
    } else {
        fImageBytes += bytes;
    }
    if (width >= 1 && height >= 1 && width <= kMaxPageSide && height <= kMaxPageSide) {
        fLastWidth = width;
        fLastHeight = height;
    }
    page.Image = std::move(image);
    page.Width = fLastWidth;
    page.Height = fLastHeight;
    fPages.push_back(std::move(page));
}

bool TDirectPDF::SetInformation(int key, const std::string& value) {
    if (key < 1 || key > 6) return false;
    fInfo[static_cast<std::size_t>(key - 1)] = value;
    fInfoSet[static_cast<std::size_t>(key - 1)] = true;
    return true;
}

namespace {

// An image's dictionary up to its filter, for its pixels or its mask.
std::string ImageHead(const TPDFRawImage& im, const char* colorSpace, int bits) {
    return "<< /Type /XObject /Subtype /Image /Width " + std::to_string(im.width) + " /Height " +
           std::to_string(im.height) + " /ColorSpace " + colorSpace + " /BitsPerComponent " + std::to_string(bits) +
           " ";
}

// The image's colour space: its device space, or the profile object
// standing for it, under the palette when indexed.
std::string ColorSpaceOf(const TPDFRawImage& im, const std::string& profileRef) {
    std::string space = im.profile.empty() ? std::string(im.colorSpace) : "[/ICCBased " + profileRef + "]";
    if (im.palette.empty()) return space;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string colours = "<";
    for (const char c : im.palette) {
        const auto b = static_cast<unsigned char>(c);
        colours += kHex[b >> 4];
        colours += kHex[b & 0xF];
    }
    return "[/Indexed " + space + " " + std::to_string(im.palette.size() / 3 - 1) + " " + colours + ">]";
}

// The decode array of an image stored inverted.
std::string ImageDecode(const TPDFRawImage& im) {
    if (!im.invert) return {};
    std::string decode = "/Decode [";
    for (int c = 0; c < PDFComponents(im.colorSpace); ++c) decode += c == 0 ? "1 0" : " 1 0";
    return decode + "] ";
}

std::string ImageFilter(const TPDFRawImage& im) {
    switch (im.filter) {
        case TPDFRawImage::DCT: return "/Filter /DCTDecode ";
        case TPDFRawImage::CCITTG4:
            return "/Filter /CCITTFaxDecode /DecodeParms << /K " + std::to_string(im.faxK) + " /Columns " +
                   std::to_string(im.width) + " /Rows " + std::to_string(im.height) + " >> ";
        case TPDFRawImage::Raw:
        case TPDFRawImage::Flate: return "/Filter /FlateDecode ";
    }
    return "";
}

// A file identifier no other file shares.
std::string FileIdentifier() {
    std::random_device random;
    std::string id;
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (int i = 0; i < 16; ++i) {
        const unsigned b = random() & 0xFFu;
        id += kHex[b >> 4];
        id += kHex[b & 0xF];
    }
    return id;
}

}  // namespace

void TDirectPDF::Lay(const std::vector<const TDirectPDF*>& docs, TLayout& out) {
    PDFRequire(!docs.empty() && docs.front() != nullptr, "the document list is empty");
    std::size_t pageCount = 0;
    for (const TDirectPDF* d : docs) pageCount += d->fPages.size();
    PDFRequire(pageCount > 0, "the document has no page");
    // Object numbers: 1 catalog, 2 page tree, 3 information, then each
    // page's page, content, image, and its mask and profile when it has them,
    // and last the XMP stream when there is one.
    std::vector<std::int64_t> offsets(4, 0);
    std::string& t = out.Text();
    auto begin = [&](std::int64_t number) {
        offsets.resize(std::max<std::size_t>(offsets.size(), static_cast<std::size_t>(number) + 1));
        offsets[static_cast<std::size_t>(number)] = out.Offset();
        t += std::to_string(number);
        t += " 0 obj\n";
    };
    auto ref = [](std::int64_t number) { return std::to_string(number) + " 0 R"; };
    // The bytes stay where they are (in the document) until written.
    auto stream = [&](std::string_view bytes, const TAside& aside, int fd) {
        t += "/Length " + std::to_string(aside.At >= 0 ? aside.Size : static_cast<std::int64_t>(bytes.size())) +
             " >>\nstream\n";
        if (aside.At >= 0)
            out.Aside(fd, aside.At, aside.Size);
        else
            out.Data(bytes);
        t += "\nendstream\nendobj\n";
    };
    // The first document's information and XMP describe the whole; the
    // XMP stream follows the pages.
    const TDirectPDF& first = *docs.front();
    std::int64_t metadata = 4;
    for (const TDirectPDF* d : docs)
        for (const TPage& p : d->fPages) metadata += p.Objects();
    t += "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    begin(1);
    t += "<< /Type /Catalog /Pages 2 0 R";
    if (!first.fMetadata.empty()) t += " /Metadata " + ref(metadata);
    t += " >>\nendobj\n";
    begin(2);
    t += "<< /Type /Pages /Count " + std::to_string(pageCount) + " /Kids [";
    std::int64_t next = 4;
    for (const TDirectPDF* d : docs)
        for (const TPage& p : d->fPages) {
            t += (next == 4 ? "" : " ") + ref(next);
            next += p.Objects();
        }
    t += "] >>\nendobj\n";
    begin(3);
    t += "<<";
    for (std::size_t k = 0; k < 6; ++k)
        if (first.fInfoSet[k]) t += std::string(" ") + kInfoKeys[k] + " " + PDFTextString(first.fInfo[k]);
    t += " >>\nendobj\n";

    std::int64_t n = 4;
    for (const TDirectPDF* d : docs)
        for (const TPage& p : d->fPages) {
            const TPDFRawImage& im = p.Image;
            const std::int64_t page = n, content = n + 1, image = n + 2, mask = n + 3;
            const std::int64_t profile = p.HasMask() ? n + 4 : n + 3;
            n += p.Objects();
            const std::string w = PDFNum(p.Width), h = PDFNum(p.Height);
            out.NextPage();
            begin(page);
            t += "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + PDFNum(p.Width, 6) + " " + PDFNum(p.Height, 6) +
                 "] /Resources << /XObject << /Im1 " + ref(image) + " >> >> /Contents " + ref(content) +
                 " >>\nendobj\n";
            const std::string draw = "q " + w + " 0 0 " + h + " 0 0 cm /Im1 Do Q";
            begin(content);
            t += "<< /Length " + std::to_string(draw.size()) + " >>\nstream\n" + draw + "\nendstream\nendobj\n";

            begin(image);
            t += ImageHead(im, ColorSpaceOf(im, ref(profile)).c_str(), im.bits);
            t += ImageDecode(im);
            if (p.HasMask()) t += "/SMask " + ref(mask) + " ";
            t += ImageFilter(im);
            stream(im.data.View(), p.Data, d->fAside);
            if (p.HasMask()) {
                begin(mask);
                t += ImageHead(im, "/DeviceGray", 8);
                t += "/Filter /FlateDecode ";
                stream(im.softMask.View(), p.Mask, d->fAside);
            }
            if (!im.profile.empty()) {
                begin(profile);
                t += "<< /N " + std::to_string(PDFComponents(im.colorSpace)) + " /Alternate " + im.colorSpace +
                     " /Filter /FlateDecode ";
                stream(im.profile, {}, -1);
            }
        }

    if (!first.fMetadata.empty()) {
        begin(metadata);
        // Left uncoded, as XMP asks, so that a tool that knows nothing of
        // PDF finds the packet.
        t += "<< /Type /Metadata /Subtype /XML ";
        stream(first.fMetadata, {}, -1);
    }

    EndFile(out, offsets);
}

void TDirectPDF::EndFile(TLayout& out, const std::vector<std::int64_t>& offsets) {
    std::string& t = out.Text();
    const std::int64_t xref = out.Offset();
    PDFRequire(xref <= kMaxClassicOffset, "the document is too large for a PDF file of this kind");
    t += "xref\n0 " + std::to_string(offsets.size()) + "\n0000000000 65535 f \n";
    char entry[24];
    for (std::size_t k = 1; k < offsets.size(); ++k) {
        std::snprintf(entry, sizeof entry, "%010lld 00000 n \n", static_cast<long long>(offsets[k]));
        t += entry;
    }
    const std::string id = FileIdentifier();
    t += "trailer\n<< /Size " + std::to_string(offsets.size()) + " /Root 1 0 R /Info 3 0 R /ID [<" + id + "> <" + id +
         ">] >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    out.Flush();
}

std::string TDirectPDF::Bytes(const std::vector<const TDirectPDF*>& docs) {
    TLayout layout;
    Lay(docs, layout);
    std::string all;
    layout.ForEach([&](const char* p, std::size_t n, bool) { all.append(p, n); });
    return all;
}

namespace {

// Every piece written to fd, as few calls as the system allows.
bool WriteAll(int fd, std::vector<iovec>& pieces) {
    std::size_t at = 0;
    while (at < pieces.size()) {
        const int count = static_cast<int>(std::min<std::size_t>(pieces.size() - at, IOV_MAX));
        const ssize_t done = ::writev(fd, pieces.data() + at, count);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        // Skips what was written, leaving a piece written in part at its rest.
        auto left = static_cast<std::size_t>(done);
        while (at < pieces.size() && left >= pieces[at].iov_len) left -= pieces[at++].iov_len;
        if (left > 0) {
            pieces[at].iov_base = static_cast<char*>(pieces[at].iov_base) + left;
            pieces[at].iov_len -= left;
        }
    }
    return true;
}

}  // namespace

int TDirectPDF::WriteTo(const TLayout& layout, std::int64_t total, int fd, const TWriteProgress& progress) {
    std::vector<iovec> pieces;
    int err = 0;
    auto write = [&] {
        errno = 0;
        if (err == 0 && !WriteAll(fd, pieces)) err = errno != 0 ? errno : ENOSPC;
        pieces.clear();
    };
    // The first mark comes before the first page: pages written are one
    // less than the marks seen.
    std::int64_t done = -1;
    auto asked = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    bool stopped = false;
    auto ask = [&] {
        const auto now = std::chrono::steady_clock::now();
        if (stopped || !progress || now - asked < std::chrono::milliseconds(100)) return;
        asked = now;
        stopped = !progress(std::max<std::int64_t>(done, 0), total);
    };
    layout.ForEach(
        [&](const char* p, std::size_t n, bool lasting) {
            if (n > 0) pieces.push_back({const_cast<char*>(p), n});
            // Bytes read back from a work file go out before the next read.
            if (!lasting) write();
        },
        [&] {
            // Each page goes out before the next is begun, so that a stop
            // is heard within a page's write.
            if (progress) write();
            ++done;
            ask();
            // A write the system refused ends the walk: nothing more goes out.
            return !stopped && err == 0;
        });
    // A refusal that came first is told, not hidden by the stop.
    if (stopped && err == 0) PDFFail("stopped");
    write();
    return err;
}

namespace {

std::int64_t PagesOf(const std::vector<const TDirectPDF*>& docs) {
    std::int64_t total = 0;
    for (const TDirectPDF* d : docs) total += d->PageCount();
    return total;
}

}  // namespace

bool TDirectPDF::Save(const std::vector<const TDirectPDF*>& docs, const std::string& fileName, std::string& reason,
                      const TWriteProgress& progress) {
    try {
        PDFRequire(!fileName.empty(), "no output file name");
        TLayout layout;
        Lay(docs, layout);
        // Written as a part file beside the target and renamed over it once
        // whole.
        ie::TIEPartFile part;
        if (const int err = part.Create(fileName))
            PDFFail("cannot create a file beside " + fileName + ": " + ie::IEErrorText(err));
        int err = WriteTo(layout, PagesOf(docs), part.Fd(), progress);
        if (err == 0) err = part.Commit(fileName, ie::TIECommit::Replace);
        if (err != 0) PDFFail("cannot write " + fileName + ": " + ie::IEErrorText(err));
        return true;
    } catch (const std::exception& e) {
        reason = e.what();
        return false;
    }
}

bool TDirectPDF::SaveToOpenFile(const std::vector<const TDirectPDF*>& docs, int fd, const std::string& fileName,
                                std::string& reason, const TWriteProgress& progress) {
    try {
        PDFRequire(fd >= 0, "no output file");
        TLayout layout;
        Lay(docs, layout);
        if (const int err = WriteTo(layout, PagesOf(docs), fd, progress))
            PDFFail("cannot write " + fileName + ": " + ie::IEErrorText(err));
        return true;
    } catch (const std::exception& e) {
        reason = e.what();
        return false;
    }
}

}  // namespace folio::pdf
