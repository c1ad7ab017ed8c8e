/*
 * Defines every settings item the job knows: its name, label, place in the settings tree, starting
 * value, allowed choices and the name it is stored under. The choice lists are constant arrays,
 * small builder functions turn one line of arguments into a definition, and Table assembles them
 * all once, on first use. SettingsItems hands out the whole table, FindSettingsItem searches it by
 * name, and ChoiceIndex turns a choice's text into its position. Those positions are used as
 * values, so the order inside a list matters as much as its texts.
 */
#include "job/jobsettingstable.h"

#include <array>
#include <vector>

#include "job/jobtext.h"
#include "job/outputmode.h"

namespace folio::job {
namespace {

using sv = std::string_view;

// The group names are parents of the top-level items but not items themselves, so following Parent
// upwards ends here and FindSettingsItem returns null for them.
constexpr sv kImageGroup = "Image Settings";
constexpr sv kCaptionGroup = "Text Captioning";
constexpr sv kWatermarkGroup = "Watermarking";
constexpr sv kFilesGroup = "Files Properties";
// Used as the parent of the items that belong to the Save In panel rather than to the inspector
// groups.
constexpr sv kSaveInPanel = "Save In Properties";

// As in every list here, the array size must match the number of texts. Too many fail to compile,
// but too few leave empty strings at the end, which would count as choices. The arrays have static
// storage because the definitions refer to them through spans for the life of the program.
constexpr std::array<sv, 12> kCompressions = {"As Is",   "None",    "CCITT G1", "CCITT G3", "CCITT G4", "JPEG",
                                              "JPEG v6", "Packbits", "LZW",     "Deflate",  "ZIP",      "Mixed Mode"};
// The first eleven entries of kCompressions in the same order, so an index means the same
// compression in both lists. "Mixed Mode" is left out, since these are the compressions chosen for
// pages within that mode.
constexpr std::array<sv, 11> kMixedCompressions = {"As Is",   "None",     "CCITT G1", "CCITT G3", "CCITT G4", "JPEG",
                                                   "JPEG v6", "Packbits", "LZW",      "Deflate",  "ZIP"};
constexpr std::array<sv, 6> kTIFFColorspaces = {"As Is", "CMYK", "YCbCr", "RGB", "RGB Palette", "CIELab"};
// No "As Is" here; the initial "YCbCr" resolves to index 2.
constexpr std::array<sv, 5> kJPEGColorspaces = {"RGB", "CMYK", "YCbCr", "YCbCrK", "GrayLev"};
// Shared by TIFF ZIP compression and PDF compression, so a change to it reaches both. "Normal" is
// index 1.
constexpr std::array<sv, 3> kLevels = {"Fastest", "Normal", "Maximum"};
// kDepths without its "As Is", so each depth sits one lower: "8 Bits" is 3 here and 4 there. The
// two items using this list start with the text "As Is", which is not in it, and therefore with
// index -1.
constexpr std::array<sv, 6> kMixedDepths = {"1 Bit", "2 Bits", "4 Bits", "8 Bits", "24 Bits", "48 Bits"};
// Used by the general colour depth, whose initial "1 Bit" is index 1, not the first entry.
constexpr std::array<sv, 7> kDepths = {"As Is", "1 Bit", "2 Bits", "4 Bits", "8 Bits", "24 Bits", "48 Bits"};
constexpr std::array<sv, 4> kEncryptions = {"40 Bit", "128 Bit RC4", "128 Bit AES", "256 Bit AES"};
constexpr std::array<sv, 6> kPDFImageFormats = {"JPEG", "PNG", "BMP", "TIFF G4", "TIFF G3", "TIFF G1"};
// The first four entries are named methods; the thirteen after them are fixed factors, four that
// shrink (indexes 4 to 7) and nine that enlarge (8 to 16). Width, height, percentage and paper
// size are separate items placed under this one.
constexpr std::array<sv, 17> kResizingMethods = {"As Is", "Downsize by Pixels", "By Percentage", "By Paper Size",
                                                 "3/4x",  "1/2x",  "1/3x", "1/4x", "1.2x", "1.5x", "2x", "2.5x",
                                                 "3x",    "3.5x",  "4x",   "4.5x", "5x"};
// "Nearest" and "WIC Nearest Neighbor" are separate entries, as are "Linear" and "WIC Linear"; the
// full text tells them apart.
constexpr std::array<sv, 18> kSamplingMethods = {
    "None",   "Lanczos3", "Bell",       "Triangle",  "Hermite",   "BSpline",
    "Mitchell", "Nearest", "Bilinear",  "Bicubic",   "Linear",    "FastLinear",
    "ProjectWB", "ProjectBW", "WIC Nearest Neighbor", "WIC Linear", "WIC Cubic", "WIC Fant"};
// The initial "Letter" is index 9, after the B and A sizes.
constexpr std::array<sv, 15> kPaperSizes = {"As Is", "B5",     "B4",      "A5",      "A4",      "A3",      "A2", "A1",
                                            "A0",    "Letter", "Legal",   "Tabloid", "C Sheet", "D Sheet", "E Sheet"};
constexpr std::array<sv, 2> kPDFOrientations = {"Portrait", "Landscape"};
// From "100" on the values rise in steps of 50, so "300" is index 7. The entries are text, as all
// choices are.
constexpr std::array<sv, 50> kDotsPerInch = {
    "72", "75", "96", "100", "150", "200", "250", "300", "350", "400", "450", "500",
    "550", "600", "650", "700", "750", "800", "850", "900", "950", "1000", "1050", "1100",
    "1150", "1200", "1250", "1300", "1350", "1400", "1450", "1500", "1550", "1600", "1650", "1700",
    "1750", "1800", "1850", "1900", "1950", "2000", "2050", "2100", "2150", "2200", "2250", "2300",
    "2350", "2400",
};
// ChoiceIndex compares bytes, so a text given for one of the rotations must encode the degree sign
// just as this source does.
constexpr std::array<sv, 6> kOrientations = {"As Is",      "Rotate Clockwise 90°", "Rotate CounterClockwise 90°",
                                             "Rotate 180°", "Flip Left",           "Flip Down"};
constexpr std::array<sv, 3> kSharpen = {"As Is", "Sharpen", "Sharpen More"};
// Ready-made captions offered as suggestions; the item is not list-only. Minutes are written {NN}
// because {MM} is the month, as the "{MM}-{DD}-{YYYY}" and "{HH}:{NN}:{SS}" entries show.
constexpr std::array<sv, 23> kCaptions = {
    "",         "{TotalPages}", "{PageNo}", "{OrgTotalPages}",  "{OrgPageNo}", "{Filename}", "{FilenameNoExt}",
    "{OrgFilename}", "{OrgFilenameNoExt}", "{Date}", "{DateTime}", "{MM}-{DD}-{YYYY}", "{YYYY}", "{YY}",
    "{MMMM}",   "{MM}",         "{DDDD}",   "{DDD}",            "{DD}",        "{HH}:{NN}:{SS}", "{HH}",
    "{NN}",     "{SS}"};
// The font size item gives its initial index as the number 7, the place of "16". Inserting a size
// before it would leave that number pointing at "14", so both must change together.
constexpr std::array<sv, 27> kTextSizes = {"6",  "8",  "9",  "10", "11",  "12",  "14",  "16",  "18",
                                           "20", "22", "24", "26", "28",  "30",  "36",  "48",  "60",
                                           "72", "80", "90", "100", "128", "150", "280", "300", "350"};
// Entries 0 to 9 equal kWatermarkAlignments in text and order, so those indexes mean the same
// place for captions and watermarks. The vertical, random and diagonal places from 10 on exist for
// captions only.
constexpr std::array<sv, 17> kTextAlignments = {
    "None",        "Top Left",      "Top Middle",   "Top Right",     "Center Left",           "Center Middle",
    "Center Right", "Bottom Left",  "Bottom Middle", "Bottom Right", "Vertical Left BottomUp", "Vertical Left TopDown",
    "Vertical Right BottomUp", "Vertical Right TopDown", "Random", "Random Corners", "Diagonal"};
// Shared by the caption and the watermark. "None" is not an entry: the caption item starts with
// that text but is given index 0, while the watermark item starts with "First Page" and finds 0 by
// lookup.
constexpr std::array<sv, 6> kPagesAt = {"First Page", "Last Page", "Even Pages",
                                        "Odd Pages",  "Odd Pages Except First Page", "All Pages"};
constexpr std::array<sv, 10> kWatermarkAlignments = {"None",          "Top Left",     "Top Middle",    "Top Right",
                                                     "Center Left",   "Center Middle", "Center Right", "Bottom Left",
                                                     "Bottom Middle", "Bottom Right"};
// The index is one less than the number it shows; the initial "4" is index 3.
constexpr std::array<sv, 10> kZeroPadding = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
// Upper and lower case are separate choices, which works because ChoiceIndex is case-sensitive:
// ".TIF" is 1 and ".tif" is 0.
constexpr std::array<sv, 4> kTIFFExts = {".tif", ".TIF", ".tiff", ".TIFF"};
constexpr std::array<sv, 6> kJPEGExts = {".jpg", ".JPG", ".jpeg", ".JPEG", ".jpe", ".JPE"};
// The last two are placeholders rather than names. The item is not list-only, and a name of the
// user's own gets index -1.
constexpr std::array<sv, 3> kMergedNames = {"merged.tif", "{OrgFirstFilename}", "{OrgLastFilename}"};

// Fills what all kinds of item share; the other builders start from it and add their own fields.
// What they leave alone keeps the default of TSettingsItemDef.
TSettingsItemDef Item(TSettingsItemKind kind, sv name, sv caption, sv parent, sv initial, sv storedAs) {
    TSettingsItemDef d;
    d.Kind = kind;
    d.Name = name;
    d.Caption = caption;
    d.Parent = parent;
    d.Initial = initial;
    d.StoredAs = storedAs;
    return d;
}
// Without an explicit index the definition carries kIndexOfInitialText, and the settings store
// looks the initial text up when it is built. An index is passed where the number is fixed on its
// own, as for textsize, textat and imageformat.
TSettingsItemDef Choice(sv name, sv caption, sv parent, bool listOnly, std::span<const sv> choices, sv initial,
                        sv storedAs, std::int32_t index = kIndexOfInitialText) {
    TSettingsItemDef d = Item(sikChoice, name, caption, parent, initial, storedAs);
    d.ListOnly = listOnly;
    d.Choices = choices;
    d.InitialIndex = index;
    return d;
}
// Only the PDF user and owner passwords set the password flag.
TSettingsItemDef Text(sv name, sv caption, sv parent, sv initial, sv storedAs, bool password = false) {
    TSettingsItemDef d = Item(sikText, name, caption, parent, initial, storedAs);
    d.Password = password;
    return d;
}
// Stores the state as the text "true" or "false", the two texts that TMemorySettings::SetText
// accepts for a check item.
TSettingsItemDef Check(sv name, sv caption, sv parent, bool checked, sv storedAs) {
    return Item(sikCheck, name, caption, parent, checked ? "true" : "false", storedAs);
}
// The initial value is text and is not compared with lo and hi here, so each entry has to keep it
// inside them, as "80" is within 10 to 100.
TSettingsItemDef Track(sv name, sv caption, sv parent, std::int32_t lo, std::int32_t hi, sv initial, sv storedAs) {
    TSettingsItemDef d = Item(sikTrack, name, caption, parent, initial, storedAs);
    d.TrackMin = lo;
    d.TrackMax = hi;
    return d;
}
// Replaces only the kind of a finished definition. A font item thus keeps the fields of a choice,
// and a colour or file item those of a text.
TSettingsItemDef Kind(TSettingsItemDef d, TSettingsItemKind kind) {
    d.Kind = kind;
    return d;
}

// Built on the first call and never changed afterwards, so pointers to its elements, such as those
// FindSettingsItem returns and the settings store keeps, stay valid. Building on demand also means
// OutputModes is not called before something asks for the table.
const std::vector<TSettingsItemDef>& Table() {
    // Parent holds a group name or another item's Name, and every parent stands before its
    // children: tiffcolorcolordepth is under tiffcompressioncolor, which is under tiffcompression.
    // Names must differ even when lower-cased, because lookups ignore case; captions may repeat,
    // as "Color Depth" does. The stored names vary in ending and case (".Value", ".value",
    // ".State", ".ItemIndex"), so each is written out instead of being derived from Name.
    static const std::vector<TSettingsItemDef> table = {
        // Image settings
        Choice("tiffcompression", "TIFF Compression", kImageGroup, true, kCompressions, "As Is",
               "tiffcompression.Value"),
        Choice("tiffcolorspace", "TIFF Colorspace", "tiffcompression", true, kTIFFColorspaces, "As Is",
               "tiffcolorspace.Value"),
        Choice("tiffjpegcolorspace", "TIFF JPEG Colorspace", "tiffcompression", true, kJPEGColorspaces, "YCbCr",
               "tiffjpegcolorspace.Value"),
        Choice("tiffzip", "TIFF ZIP Compression", "tiffcompression", true, kLevels, "Normal", "tiffzip.Value"),
        Choice("tiffcompressioncolor", "Mixed Mode Color Pages Compression", "tiffcompression", true,
               kMixedCompressions, "As Is", "tiffcompressioncolor.Value"),
        Choice("tiffcolorcolordepth", "Color Depth", "tiffcompressioncolor", true, kMixedDepths, "As Is",
               "tiffcolorcolordepth.Value"),
        Choice("tiffcompressionbw", "Mixed Mode Grayscale Pages Compression", "tiffcompression", true,
               kMixedCompressions, "As Is", "tiffcompressionbw.Value"),
        Choice("tiffbwcolordepth", "Color Depth", "tiffcompressionbw", true, kMixedDepths, "As Is",
               "tiffbwcolordepth.Value"),
        Choice("PDFCompression", "PDF Compression", kImageGroup, false, kLevels, "Normal", "PDFCompression.Value"),
        Choice("pdfencryptionlevel", "PDF Encryption Level", "PDFCompression", false, kEncryptions, "40 Bit",
               "pdfencryptionlevel.Value"),
        Text("pdfuserpassword", "PDF User Password", "PDFCompression", "", "pdfuserpassword.Value", true),
        Text("pdfownerpassword", "PDF Owner Password", "PDFCompression", "", "pdfownerpassword.Value", true),
        Text("pdfauthorname", "PDF Author Name", "PDFCompression", "", "pdfauthorname.Value"),
        Choice("pdfimageformat", "PDF Image Format", "PDFCompression", false, kPDFImageFormats, "",
               "pdfimageformat.Value"),
        Track("pdfjpegquality", "PDF JPEG Quality", "pdfimageformat", 10, 100, "80", "pdfjpegquality.Value"),
        Check("pdfallowcopy", "PDF Allow Copying", "PDFCompression", false, "pdfallowcopy.State"),
        Check("pdfallowprinting", "PDF Allow Printing", "PDFCompression", false, "pdfallowprinting.State"),
        Check("pdfallowediting", "PDF Allow Editing", "PDFCompression", false, "pdfallowediting.State"),
        Check("pdfflattenform", "PDF Flatten Form Fields", "PDFCompression", false, "pdfflattenform.State"),
        Choice("resizingmethod", "Resizing Method", kImageGroup, true, kResizingMethods, "As Is",
               "resizingmethod.Value"),
        Choice("samplingmethod", "Resampling Method", "resizingmethod", true, kSamplingMethods, "None",
               "samplingmethod.Value"),
        Choice("papersize", "Paper Size", "resizingmethod", false, kPaperSizes, "Letter", "papersize.Value"),
        Choice("pdforientation", "PDF Page Orientation", "papersize", false, kPDFOrientations, "Portrait",
               "pdforientation.Value"),
        Text("maxwidth", "Width", "resizingmethod", "0", "maxwidth.Value"),
        Text("maxheight", "Height", "resizingmethod", "0", "maxheight.Value"),
        Check("keepratioaspect", "Keep Ratio Aspect", "resizingmethod", false, "keepratioaspect.State"),
        Track("percentage", "Percentage (%)", "resizingmethod", 5, 500, "500", "percentage.Value"),
        Track("jpegquality", "JPEG / PNG Quality (%)", kImageGroup, 10, 100, "75", "jpegquality.Value"),
        Check("progressivejpeg", "Progressive JPEG", kImageGroup, false, "progressivejpeg.State"),
        Check("keepiptcheader", "Keep IPTC Header", kImageGroup, false, "keepiptcheader.State"),
        Choice("dotsperinch", "Dots Per Inch", kImageGroup, false, kDotsPerInch, "72", "dotsperinch.Value"),
        Choice("ImageOrientation", "Image Orientation", kImageGroup, true, kOrientations, "As Is",
               "ImageOrientation.Value"),
        Choice("sharpen", "Sharpen", kImageGroup, true, kSharpen, "As Is", "sharpen.Value"),
        Choice("colordepth", "Color Depth", kImageGroup, true, kDepths, "1 Bit", "colordepth.Value"),
        Check("grayscale", "Gray Scale", kImageGroup, false, "grayscale.State"),
        // Text captioning
        Choice("textcaption", "Text Caption", kCaptionGroup, false, kCaptions, "", "textcaption.Value"),
        Kind(Choice("textfont", "Font Type", kCaptionGroup, true, {}, "New Times Roman", "textfont.Value"), sikFont),
        Check("textbold", "Bold", "textfont", false, "textbold.State"),
        Check("textitalic", "Italic", "textfont", false, "textitalic.State"),
        Kind(Text("textcolor", "Font Color", kCaptionGroup, "#000000", "textcolor.Value"), sikColour),
        Choice("textsize", "Font Size", kCaptionGroup, false, kTextSizes, "16", "textsize.ItemIndex", 7),
        Track("texttransparency", "Text Transparency", kCaptionGroup, 0, 100, "0", "texttransparency.value"),
        Check("texttrimspacing", "Trim Spacing from Text", kCaptionGroup, false, "texttrimspacing.State"),
        Choice("textalignment", "Text Alignment", kCaptionGroup, true, kTextAlignments, "None",
               "textalignment.Value"),
        Choice("textat", "Caption At", "textalignment", true, kPagesAt, "None", "textat.ItemIndex", 0),
        Text("textxpad", "Alignment X Padding", "textalignment", "0", "textxpad.Value"),
        Text("textypad", "Alignment Y Padding", "textalignment", "0", "textypad.Value"),
        Check("textdropshadow", "Drop Shadow", kCaptionGroup, false, "textdropshadow.State"),
        // Watermarking
        Kind(Text("watermarkfile", "Watermark Image", kWatermarkGroup, "", "watermarkfile.Value"), sikFileButton),
        Track("watermarktransparency", "Watermark Transparency", kWatermarkGroup, 0, 100, "0",
              "watermarktransparency.value"),
        Choice("watermarkalignment", "Watermark Alignment", kWatermarkGroup, true, kWatermarkAlignments, "None",
               "watermarkalignment.Value"),
        Choice("watermarkat", "Watermark At", "watermarkalignment", false, kPagesAt, "First Page",
               "watermarkat.itemindex"),
        Text("watermarkxpadding", "Alignment X Padding", "watermarkalignment", "0", "watermarkxpadding.value"),
        Text("watermarkypadding", "Alignment Y Padding", "watermarkalignment", "0", "watermarkypadding.value"),
        // Files properties
        Text("singlepagetiffnameformat", "Single Page File Name Format", kFilesGroup, "{Filename} Page {PageNo}",
             "singlepagetiffnameformat.Value"),
        Choice("zeropadding", "Zero Padding", "singlepagetiffnameformat", true, kZeroPadding, "4",
               "zeropadding.Value"),
        Text("copyrighttag", "Copyright Tag", kFilesGroup, "", "copyrighttag.Value"),
        Text("Pagetextname", "Text \"Page\"", kFilesGroup, "Page", "Pagetextname.Value"),
        Text("Pagestextname", "Text \"Pages\"", kFilesGroup, "Pages", "Pagestextname.Value"),
        Choice("tiffext", "TIFF File Extension", kFilesGroup, true, kTIFFExts, ".tif", "tiffext.Value"),
        Choice("jpgext", "JPEG File Extension", kFilesGroup, true, kJPEGExts, ".jpg", "jpgext.Value"),
        Check("useorgfileext", "Use Original Extension if same format", kFilesGroup, true, "useorgfileext.State"),
        Text("taggedprefix", "Prefix to Add if File Exists (TIFF Only)", kFilesGroup, "new_", "taggedprefix.value"),
        Check("retainorgdatetime", "Retain Original Date Time", kFilesGroup, false, "retainorgdatetime.state"),
        // The Save In panel
        Text("savein", "Save In Folder", kSaveInPanel, "", "savein.Text"),
        Check("savetoorginalfolder", "Save to Original Folder", kSaveInPanel, false, "savetoorginalfolder.State"),
        Text("saveinfolder", "", kSaveInPanel, "", "saveinfolder.Text"),
        Choice("imageformat", "Image Format", kSaveInPanel, true, OutputModes(), OutputModes().front(),
               "imageformat.Text", 0),
        Check("keep_structure", "Keep Sub-Folder Structure", kSaveInPanel, false, "keep_structure.Checked"),
        Check("extracttoownfolder", "Extract to Own Sub-Folder", kSaveInPanel, false, "extracttoownfolder.state"),
        Choice("multitifffilename", "MultiTIFF/PDF Filename", kSaveInPanel, false, kMergedNames, "merged.tif",
               "multitifffilename.Text"),
        Text("taggedsuffix", "Suffix", kSaveInPanel, "_new", "taggedsuffix.text"),
    };
    return table;
}

}  // namespace

// The span refers to the table itself, not a copy, and stays valid for the life of the program.
std::span<const TSettingsItemDef> SettingsItems() { return Table(); }

// Lowers both sides, so "pdfcompression" finds "PDFCompression". The search is linear and returns
// null for an unknown name, which callers have to test.
const TSettingsItemDef* FindSettingsItem(std::string_view name) {
    const std::string key = LowerAscii(name);
    for (const TSettingsItemDef& d : Table())
        if (LowerAscii(d.Name) == key) return &d;
    return nullptr;
}

// Unlike item names, choices must match exactly: in kTIFFExts ".TIF" gives 1 but ".Tif" gives -1.
// An item with no choices, such as textfont, gives -1 for any text, and of equal entries the first
// would win.
std::int32_t ChoiceIndex(const TSettingsItemDef& d, std::string_view text) {
    for (std::size_t i = 0; i < d.Choices.size(); ++i)
        if (d.Choices[i] == text) return static_cast<std::int32_t>(i);
    return -1;
}

}  // namespace folio::job
