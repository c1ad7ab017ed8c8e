// Image XObjects from image files read by PDFReadImageFile: samples are
// stored raw and compressed with Flate when the document is written.
#include <unistd.h>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "image/buffer/iepartfile.h"
#include "platform/pdf/vendorpdfimpl.h"

namespace folio::pdf {

// Turns image data, raw or already coded, into PDF image streams and draws them on pages. The Add
// methods hand a reader to AddImage, which gets a TPDFRawImage from it, has MakeImage build the
// stream and registers the result under a new id as the selected image. The size and drawing
// methods work on that selection, so an image must be added or selected first. Samples wait behind
// a stream provider until the document is written: in memory, or, once the document's allowance
// would be passed, in one work file its providers share. That file is closed when the last holder,
// document or provider, lets go of it.
struct TPDFAsideFile {
    int fd = -1;
    std::string name;
    std::int64_t size = 0;
    ~TPDFAsideFile() {
        if (fd >= 0) ::close(fd);
    }
};

namespace {

// How much of a stream's data goes to the writer at once: raw samples a
// piece at a time, since the writer compresses them as they come (seconds
// for a page) and a stop is heard between the pieces; data coded already
// whole, since the writer only gathers it (in one buffer, which pieces
// would have it grow and copy again and again).
constexpr std::size_t kRawPiece = std::size_t{1} << 20;
// For raw data of 2.5 MiB this gives pieces of 1, 1 and 0.5 MiB; coded data of that size goes in
// one. The lower bound of 1 keeps the step above zero for empty coded data.
std::size_t PieceOf(bool coded, std::size_t size) { return coded ? std::max<std::size_t>(size, 1) : kRawPiece; }

// Samples kept in the work file, handed to the writer when it asks.
class TAsideData : public QPDFObjectHandle::StreamDataProvider {
public:
    // Holds a share of the file, so the descriptor stays open for as long as a stream may still
    // ask for its data. at and size mark this stream's own range, which later images do not touch.
    TAsideData(std::shared_ptr<TPDFAsideFile> file, std::int64_t at, std::int64_t size, bool coded)
        : fFile(std::move(file)), fAt(at), fSize(size), fCoded(coded) {}
    void provideStreamData(QPDFObjGen const&, Pipeline* pipeline) override {
        const std::size_t piece = PieceOf(fCoded, static_cast<std::size_t>(fSize));
        std::string chunk(static_cast<std::size_t>(std::min<std::int64_t>(fSize, static_cast<std::int64_t>(piece))),
                          '\0');
        for (std::int64_t done = 0; done < fSize;) {
            const auto want =
                static_cast<std::size_t>(std::min<std::int64_t>(fSize - done, static_cast<std::int64_t>(chunk.size())));
            // Reads at an explicit offset, so the providers sharing the descriptor do not depend
            // on, or disturb, a common file position.
            const ssize_t got = ::pread(fFile->fd, chunk.data(), want, static_cast<off_t>(fAt + done));
            if (got < 0 && errno == EINTR) continue;
            // A result of 0 means the file ends before the recorded range does. The system sets no
            // errno for that, so EIO stands in for the reason.
            if (got <= 0)
                PDFFail("cannot read a page image back from " + fFile->name + ": " +
                        std::strerror(got < 0 ? errno : EIO));
            PDFWriteGoesOn();
            // Passes on what was read, not what was wanted: a short read just leaves more for the
            // next round.
            pipeline->write(reinterpret_cast<unsigned char const*>(chunk.data()), static_cast<std::size_t>(got));
            done += got;
        }
        // qpdf requires a provider to finish the pipeline once its data is through; without it the
        // stages behind would not flush.
        pipeline->finish();
    }

private:
    std::shared_ptr<TPDFAsideFile> fFile;
    std::int64_t fAt, fSize;
    bool fCoded;
};

// Samples held in memory, handed to the writer in pieces (PieceOf).
class TMemoryData : public QPDFObjectHandle::StreamDataProvider {
public:
    TMemoryData(TPDFBytes&& bytes, bool coded) : fBytes(std::move(bytes)), fCoded(coded) {}
    void provideStreamData(QPDFObjGen const&, Pipeline* pipeline) override {
        const std::size_t piece = PieceOf(fCoded, fBytes.size());
        for (std::size_t done = 0; done < fBytes.size(); done += piece) {
            PDFWriteGoesOn();
            pipeline->write(reinterpret_cast<unsigned char const*>(fBytes.data() + done),
                            std::min(piece, fBytes.size() - done));
        }
        pipeline->finish();
    }

private:
    // Kept whole after being handed over, since the writer may ask for a stream's data more than
    // once and a document may be written again.
    const TPDFBytes fBytes;
    const bool fCoded;
};

// bytes put in the document's work file; a provider of them for a stream.
std::shared_ptr<QPDFObjectHandle::StreamDataProvider> PutAside(TPDFDocument& d, std::string_view bytes, bool coded) {
    // The work file is opened only when the first image has to go aside, so a document that stays
    // within its allowance creates none.
    if (!d.aside) {
        PDFRequire(!d.asideName.empty(), "no work file for the page images");
        auto file = std::make_shared<TPDFAsideFile>();
        file->name = d.asideName;
        file->fd = ie::IEOpenWorkFileEmpty(file->name);
        if (file->fd < 0) PDFFail("cannot open the work file " + file->name + ": " + std::strerror(errno));
        // Stored only once the open has succeeded: after a failure the document still has no work
        // file, and the next image tries again.
        d.aside = std::move(file);
    }
    TPDFAsideFile& f = *d.aside;
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t put = ::pwrite(f.fd, bytes.data() + done, bytes.size() - done,
                                     static_cast<off_t>(f.size + static_cast<std::int64_t>(done)));
        if (put < 0 && errno == EINTR) continue;
        // A write that takes no bytes sets no errno, so it is reported as a full disk.
        if (put <= 0) PDFFail("cannot write the work file " + f.name + ": " + std::strerror(put < 0 ? errno : ENOSPC));
        done += static_cast<std::size_t>(put);
    }
    const std::int64_t at = f.size;
    // The end moves only after every byte is written. With size 1000, an image of 500 bytes lands
    // at 1000 and the next starts at 1500; had its write failed midway, size would still be 1000
    // and the next image would overwrite the remains.
    f.size += static_cast<std::int64_t>(bytes.size());
    return std::make_shared<TAsideData>(d.aside, at, static_cast<std::int64_t>(bytes.size()), coded);
}

// The stream's data: the bytes themselves, or read from the work file when
// the document keeps no more in memory. A stream with a filter is coded
// already: the writer copies it.
void SetData(TPDFDocument& d, bool aside, QPDFObjectHandle& stream, TPDFBytes&& bytes, QPDFObjectHandle filter,
             QPDFObjectHandle parms) {
    const bool coded = !filter.isNull();
    if (aside)
        stream.replaceStreamData(PutAside(d, bytes.View(), coded), filter, parms);
    else
        stream.replaceStreamData(std::make_shared<TMemoryData>(std::move(bytes), coded), filter, parms);
}

// Serves the image and its soft mask alike, so the mask always has the image's width and height;
// colour space and depth are passed in because they differ between the two.
QPDFObjectHandle ImageDict(const TPDFRawImage& raw, const char* colorSpace, int bits) {
    QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
    d.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    d.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    d.replaceKey("/Width", QPDFObjectHandle::newInteger(raw.width));
    d.replaceKey("/Height", QPDFObjectHandle::newInteger(raw.height));
    d.replaceKey("/ColorSpace", QPDFObjectHandle::newName(colorSpace));
    d.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(bits));
    return d;
}

// The image's colour space: its device space, or its profile standing for
// it, under its palette when indexed.
QPDFObjectHandle ColorSpaceOf(QPDF& q, TPDFRawImage& raw) {
    QPDFObjectHandle space = QPDFObjectHandle::newName(raw.colorSpace);
    if (!raw.profile.empty()) {
        QPDFObjectHandle profile = QPDFObjectHandle::newStream(&q);
        QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
        // PDF requires /N to equal the number of components in the profile, so the profile must be
        // one for raw.colorSpace.
        dict.replaceKey("/N", QPDFObjectHandle::newInteger(PDFComponents(raw.colorSpace)));
        dict.replaceKey("/Alternate", QPDFObjectHandle::newName(raw.colorSpace));
        profile.replaceDict(dict);
        // Raw here; the writer compresses it with the other raw streams.
        profile.replaceStreamData(std::make_shared<TMemoryData>(std::move(raw.profile), false),
                                  QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        space = QPDFObjectHandle::newArray();
        space.appendItem(QPDFObjectHandle::newName("/ICCBased"));
        space.appendItem(q.makeIndirectObject(profile));
    }
    if (raw.palette.empty()) return space;
    QPDFObjectHandle indexed = QPDFObjectHandle::newArray();
    indexed.appendItem(QPDFObjectHandle::newName("/Indexed"));
    indexed.appendItem(space);
    // /Indexed wants the highest index, not the count: a palette of 768 bytes holds 256 colours
    // and gives 255. Entries are three bytes each, which fits only a base space of three
    // components.
    indexed.appendItem(QPDFObjectHandle::newInteger(static_cast<long long>(raw.palette.size() / 3) - 1));
    indexed.appendItem(QPDFObjectHandle::newString(raw.palette));
    return indexed;
}

// Moves the samples, mask and profile out of raw, leaving only its plain values usable; whoever
// needs the sizes must take them before the call.
QPDFObjectHandle MakeImage(TPDFDocument& d, bool aside, TPDFRawImage& raw) {
    QPDF& q = *d.q;
    QPDFObjectHandle stream = QPDFObjectHandle::newStream(&q);
    QPDFObjectHandle dict = ImageDict(raw, raw.colorSpace, raw.bits);
    if (!raw.profile.empty() || !raw.palette.empty()) dict.replaceKey("/ColorSpace", ColorSpaceOf(q, raw));
    const int channels = PDFComponents(raw.colorSpace);
    // Inverts by description instead of touching the samples: one "1 0" pair for each component,
    // so [1 0] for grey and [1 0 1 0 1 0 1 0] for four components. The soft mask has its own
    // dictionary and is not affected.
    if (raw.invert) {
        QPDFObjectHandle decode = QPDFObjectHandle::newArray();
        for (int i = 0; i < channels; ++i) {
            decode.appendItem(QPDFObjectHandle::newInteger(1));
            decode.appendItem(QPDFObjectHandle::newInteger(0));
        }
        dict.replaceKey("/Decode", decode);
    }
    if (!raw.softMask.empty()) {
        QPDFObjectHandle mask = QPDFObjectHandle::newStream(&q);
        mask.replaceDict(ImageDict(raw, "/DeviceGray", 8));
        if (raw.maskFlate) {
            // Coded once already, as the image's samples (below).
            SetData(d, aside, mask, std::move(raw.softMask), QPDFObjectHandle::newName("/FlateDecode"),
                    QPDFObjectHandle::newNull());
            mask.setFilterOnWrite(false);
        } else {
            SetData(d, aside, mask, std::move(raw.softMask), QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        }
        // Streams can only be indirect objects in PDF, so the dictionary refers to the mask and
        // does not contain it.
        dict.replaceKey("/SMask", q.makeIndirectObject(mask));
    }
    // The dictionary goes in before the data: replaceStreamData records the filter and its
    // parameters in the stream's current dictionary, and replacing that afterwards would lose
    // them.
    stream.replaceDict(dict);
    switch (raw.filter) {
        case TPDFRawImage::DCT:
            SetData(d, aside, stream, std::move(raw.data), QPDFObjectHandle::newName("/DCTDecode"),
                    QPDFObjectHandle::newNull());
            break;
        case TPDFRawImage::CCITTG4: {
            QPDFObjectHandle parms = QPDFObjectHandle::newDictionary();
            // The coding is told by /K, not by the case's name: negative is Group 4, 0 is
            // one-dimensional Group 3, positive is mixed Group 3. faxK must therefore match how
            // the data was coded.
            parms.replaceKey("/K", QPDFObjectHandle::newInteger(raw.faxK));
            // A decoder takes 1728 columns when none are stated, so any other width would come out
            // skewed without this.
            parms.replaceKey("/Columns", QPDFObjectHandle::newInteger(raw.width));
            parms.replaceKey("/Rows", QPDFObjectHandle::newInteger(raw.height));
            SetData(d, aside, stream, std::move(raw.data), QPDFObjectHandle::newName("/CCITTFaxDecode"), parms);
            break;
        }
        case TPDFRawImage::Flate:
            // Coded once already: the writer copies it as it stands (and
            // encrypts it), never decoding and coding it again.
            SetData(d, aside, stream, std::move(raw.data), QPDFObjectHandle::newName("/FlateDecode"),
                    QPDFObjectHandle::newNull());
            stream.setFilterOnWrite(false);
            break;
        case TPDFRawImage::Raw:
            // Stored raw here; the writer compresses every stream with Flate.
            SetData(d, aside, stream, std::move(raw.data), QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
            break;
    }
    return stream;
}

// The image read by read(keepAlpha) becomes the selected image of the
// current document.
template <class Read>
int AddImage(TQPDFBackend::TImpl& im, int Options, Read&& read) {
    // Only 6 asks the reader to keep transparency. Other values are refused before anything is
    // read.
    PDFRequire(Options == 0 || Options == 6, "image options must be 0 or 6");
    TPDFDocument& d = im.Doc();
    QPDF& q = *d.q;
    TPDFRawImage raw = read(Options == 6);
    // Counted here because MakeImage moves the buffers away.
    const auto bytes =
        static_cast<std::int64_t>(raw.data.size() + raw.softMask.size() + raw.profile.size() + raw.palette.size());
    // An image goes aside or stays as a whole. With an allowance of 100 and 90 used, one of 20
    // goes aside and the count stays 90, so a later one of 5 still fits; reaching exactly 100 is
    // allowed. An allowance of 0 sends every image aside, a negative one none.
    const bool aside = d.imageMemory >= 0 && d.imageBytes + bytes > d.imageMemory;
    if (!aside) d.imageBytes += bytes;
    TPDFImage img;
    img.document = im.current;
    img.width = raw.width;
    img.height = raw.height;
    QPDFObjectHandle xobject = MakeImage(d, aside, raw);
    // Made indirect so that pages can share one copy by reference, and because copyForeignObject,
    // which DrawImage uses across documents, accepts only indirect objects.
    img.xobject = q.makeIndirectObject(xobject);
    // Ids start at 1, which leaves 0 free to mean failure or no selection. Nothing is registered
    // or selected until the stream is built, so a failure keeps the earlier selection.
    const int id = im.nextImage++;
    im.images[id] = img;
    im.selectedImage = id;
    return id;
}

}  // namespace

// Must come before the first image goes aside, as the work file cannot be changed afterwards.
// Images already added count towards the limit. A negative Bytes becomes 0, so this call cannot
// restore the unlimited default.
bool TQPDFBackend::KeepImagesInMemory(std::int64_t Bytes, const std::string& WorkFile) {
    return PDFCall(*fImpl, "KeepImagesInMemory", false, [&] {
        TPDFDocument& d = fImpl->Doc();
        PDFRequire(!d.aside, "the document's images are already kept aside");
        d.imageMemory = std::max<std::int64_t>(Bytes, 0);
        d.asideName = WorkFile;
        return true;
    });
}

int TQPDFBackend::AddImageFromFile(const std::string& FileName, int Options) {
    return PDFCall(*fImpl, "AddImageFromFile", 0, [&] {
        return AddImage(*fImpl, Options, [&](bool keepAlpha) { return PDFHost().readImageFile(FileName, keepAlpha); });
    });
}

int TQPDFBackend::AddImageFromMemory(const void* Data, std::int64_t Size, int Options) {
    return PDFCall(*fImpl, "AddImageFromMemory", 0, [&] {
        // Checked before the cast to size_t, where a negative size would turn into a huge one.
        PDFRequire(Size > 0, "the image is empty");
        return AddImage(*fImpl, Options, [&](bool keepAlpha) {
            return PDFHost().readImageData(static_cast<const std::uint8_t*>(Data), static_cast<std::size_t>(Size),
                                           keepAlpha);
        });
    });
}

// Takes over the contents of Image, which the caller should not use after a success. A soft mask
// in it is kept although the options are 0, since there is no reader here to drop it.
int TQPDFBackend::AddRawImage(TPDFRawImage& Image) {
    return PDFCall(*fImpl, "AddRawImage", 0, [&] {
        PDFRequire(Image.width >= 1 && Image.height >= 1 && !Image.data.empty(), "the image is empty");
        return AddImage(*fImpl, 0, [&](bool) { return std::move(Image); });
    });
}

int TQPDFBackend::AddFaxImageFromTIFF(const std::string& FileName, int PageIndex, double& DpiX, double& DpiY,
                                      TPDFFaxCoding Coding) {
    // Cleared outside the call's frame, so a call that fails before the reader sets them does not
    // leave the caller's old values standing.
    DpiX = DpiY = 0;
    return PDFCall(*fImpl, "AddFaxImageFromTIFF", 0, [&] {
        return AddImage(*fImpl, 0,
                        [&](bool) { return PDFHost().readTIFFFaxPage(FileName, PageIndex, DpiX, DpiY, Coding); });
    });
}

// Ids belong to the backend, not to a document, so an image added to another document can be
// selected too.
bool TQPDFBackend::SelectImage(int ImageId) {
    return PDFCall(*fImpl, "SelectImage", false, [&] {
        PDFRequire(fImpl->images.count(ImageId) == 1, "no such image");
        fImpl->selectedImage = ImageId;
        return true;
    });
}

int TQPDFBackend::ImageWidth() {
    return PDFCall(*fImpl, "ImageWidth", 0, [&] {
        auto it = fImpl->images.find(fImpl->selectedImage);
        PDFRequire(it != fImpl->images.end(), "no image is selected");
        return it->second.width;
    });
}

int TQPDFBackend::ImageHeight() {
    return PDFCall(*fImpl, "ImageHeight", 0, [&] {
        auto it = fImpl->images.find(fImpl->selectedImage);
        PDFRequire(it != fImpl->images.end(), "no image is selected");
        return it->second.height;
    });
}

// Forgets the id only. Pages that already draw the image refer to its object themselves and keep
// it, and the document's count of image bytes is not lowered.
bool TQPDFBackend::ReleaseImage(int ImageId) {
    return PDFCall(*fImpl, "ReleaseImage", false, [&] {
        PDFRequire(fImpl->images.erase(ImageId) == 1, "no such image");
        if (fImpl->selectedImage == ImageId) fImpl->selectedImage = 0;
        return true;
    });
}

bool TQPDFBackend::DrawImage(double Left, double Top, double Width, double Height) {
    return PDFCall(*fImpl, "DrawImage", false, [&] {
        auto it = fImpl->images.find(fImpl->selectedImage);
        PDFRequire(it != fImpl->images.end(), "no image is selected");
        PDFRequire(Width > 0 && Height > 0, "the box is empty");
        TPDFDocument& d = fImpl->Doc();
        QPDFObjectHandle xobject = it->second.xobject;
        // An object may be used only in the QPDF that owns it, so an image added to another
        // document is copied into the current one first.
        if (it->second.document != fImpl->current) xobject = d.q->copyForeignObject(xobject);
        QPDFPageObjectHelper page = fImpl->Page();
        double x, y;
        fImpl->BoxToDisplay(Left, Top, Width, Height, x, y);
        const std::string name = fImpl->AddResource(page, "/XObject", "FsIm", xobject);
        // PDF draws an image into a unit square, which this matrix scales and moves to the box. A
        // box of 200 by 100 with its lower-left corner at (50, 600) gives "200 0 0 100 50 600 cm".
        fImpl->AppendDrawing(page, PDFNum(Width) + " 0 0 " + PDFNum(Height) + " " + PDFNum(x) + " " + PDFNum(y) +
                                       " cm\n" + name + " Do");
        return true;
    });
}

bool TQPDFBackend::FitImage(double Left, double Top, double Width, double Height, int HAlign, int VAlign, int Rotate) {
    return PDFCall(*fImpl, "FitImage", false, [&] {
        auto it = fImpl->images.find(fImpl->selectedImage);
        PDFRequire(it != fImpl->images.end(), "no image is selected");
        PDFRequire(Rotate == 0, "rotated fitting is not supported");
        PDFRequire(HAlign >= 0 && HAlign <= 2 && VAlign >= 0 && VAlign <= 2, "alignment must be 0 to 2");
        PDFRequire(Width > 0 && Height > 0, "the box is empty");
        const double iw = it->second.width, ih = it->second.height;
        // The smaller ratio keeps the proportions and fits both sides. An image of 2000 by 1000 in
        // a box of 300 by 300 gets min(0.15, 0.3) = 0.15, so it is drawn 300 by 150. Small images
        // are enlarged the same way.
        const double scale = std::min(Width / iw, Height / ih);
        const double w = iw * scale, h = ih * scale;
        // Alignment 0, 1 or 2 puts none, half or all of the spare width on the left.
        const double left = Left + (Width - w) * HAlign / 2.0;
        // Vertical alignment is as seen on the page, whichever the origin.
        const double fromTop = (Height - h) * VAlign / 2.0;
        // With 150 points of spare height, VAlign 0, 1 and 2 add 0, 75 and 150 to Top when y runs
        // down. For the other origins y runs up from the box's lower edge, so the same choices add
        // 150, 75 and 0.
        const double top = fImpl->origin == 1 ? Top + fromTop : Top + (Height - h) - fromTop;
        PDFRequire(DrawImage(left, top, w, h), fImpl->lastError.c_str());
        return true;
    });
}

}  // namespace folio::pdf
