// Image XObjects from image files read by PDFReadImageFile: samples are
// stored raw and compressed with Flate when the document is written.
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/pdf/vendorpdfimpl.h"

namespace folio::pdf {

namespace {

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

QPDFObjectHandle MakeImage(QPDF& q, TPDFRawImage& raw) {
    QPDFObjectHandle stream = QPDFObjectHandle::newStream(&q);
    QPDFObjectHandle dict = ImageDict(raw, raw.colorSpace, raw.bits);
    const int channels = std::string(raw.colorSpace) == "/DeviceCMYK" ? 4 : std::string(raw.colorSpace) == "/DeviceRGB" ? 3 : 1;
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
        mask.replaceStreamData(std::move(raw.softMask), QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        dict.replaceKey("/SMask", q.makeIndirectObject(mask));
    }
    stream.replaceDict(dict);
    switch (raw.filter) {
        case TPDFRawImage::DCT:
            stream.replaceStreamData(std::move(raw.data), QPDFObjectHandle::newName("/DCTDecode"),
                                     QPDFObjectHandle::newNull());
            break;
        case TPDFRawImage::CCITTG4: {
            QPDFObjectHandle parms = QPDFObjectHandle::newDictionary();
            parms.replaceKey("/K", QPDFObjectHandle::newInteger(raw.faxK));
            parms.replaceKey("/Columns", QPDFObjectHandle::newInteger(raw.width));
            parms.replaceKey("/Rows", QPDFObjectHandle::newInteger(raw.height));
            stream.replaceStreamData(std::move(raw.data), QPDFObjectHandle::newName("/CCITTFaxDecode"), parms);
            break;
        }
        case TPDFRawImage::Raw:
            // Stored raw here; the writer compresses every stream with Flate.
            stream.replaceStreamData(std::move(raw.data), QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
            break;
    }
    return stream;
}

// The image read by read(keepAlpha) becomes the selected image of the
// current document.
template <class Read>
int AddImage(TQPDFBackend::TImpl& im, int Options, Read&& read) {
    PDFRequire(Options == 0 || Options == 6, "image options must be 0 or 6");
    TPDFDocument& d = im.Doc();
    QPDF& q = *d.q;
    TPDFRawImage raw = read(Options == 6);
    d.imageBytes += static_cast<std::int64_t>(raw.data.size() + raw.softMask.size());
    TPDFImage img;
    img.document = im.current;
    img.width = raw.width;
    img.height = raw.height;
    QPDFObjectHandle xobject = MakeImage(q, raw);
    img.xobject = q.makeIndirectObject(xobject);
    const int id = im.nextImage++;
    im.images[id] = img;
    im.selectedImage = id;
    return id;
}

}  // namespace

int TQPDFBackend::AddImageFromFile(const std::string& FileName, int Options) {
    return PDFCall(*fImpl, "AddImageFromFile", 0, [&] {
        return AddImage(*fImpl, Options,
                        [&](bool keepAlpha) { return PDFHost().readImageFile(FileName, keepAlpha); });
    });
}

int TQPDFBackend::AddImageFromMemory(const void* Data, std::int64_t Size, int Options) {
    return PDFCall(*fImpl, "AddImageFromMemory", 0, [&] {
        PDFRequire(Size > 0, "the image is empty");
        return AddImage(*fImpl, Options, [&](bool keepAlpha) {
            return PDFHost().readImageData(static_cast<const std::uint8_t*>(Data), static_cast<std::size_t>(Size),
                                           keepAlpha);
        });
    });
}

int TQPDFBackend::AddFaxImageFromTIFF(const std::string& FileName, int PageIndex, double& DpiX, double& DpiY) {
    DpiX = DpiY = 0;
    return PDFCall(*fImpl, "AddFaxImageFromTIFF", 0, [&] {
        return AddImage(*fImpl, 0,
                        [&](bool) { return PDFHost().readTIFFFaxPage(FileName, PageIndex, DpiX, DpiY); });
    });
}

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
        if (it->second.document != fImpl->current) xobject = d.q->copyForeignObject(xobject);
        QPDFPageObjectHelper page = fImpl->Page();
        double x, y;
        fImpl->BoxToDisplay(Left, Top, Width, Height, x, y);
        const std::string name = fImpl->AddResource(page, "/XObject", "FsIm", xobject);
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
        const double scale = std::min(Width / iw, Height / ih);
        const double w = iw * scale, h = ih * scale;
        const double left = Left + (Width - w) * HAlign / 2.0;
        // Vertical alignment is as seen on the page, whichever the origin.
        const double fromTop = (Height - h) * VAlign / 2.0;
        const double top = fImpl->origin == 1 ? Top + fromTop : Top + (Height - h) - fromTop;
        PDFRequire(DrawImage(left, top, w, h), fImpl->lastError.c_str());
        return true;
    });
}

}  // namespace folio::pdf
