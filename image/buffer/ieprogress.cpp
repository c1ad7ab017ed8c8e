/*
 * Provides shared services for long image operations: failure texts, progress records, translated
 * words, a log file and the orientation rules. The words follow the language the global settings
 * hold at the moment of the call, and the log functions share one file name under one mutex. For
 * orientation, IEOrientationPlan lists flips and turns and IEApplyOrientationSteps runs them,
 * while IEOrientationSourcePixel gives the same result as a lookup per pixel, so the two switches
 * must change together.
 */
#include "image/buffer/ieprogress.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <mutex>

#include "image/buffer/iesettings.h"

namespace ie {

// Builds the text from left to right, adding a separator only when something stands before it.
// With nothing but an offset of 512 recorded, the result is "failed (offset 512)".
std::string TIEFailure::Text() const {
    std::string s;
    if (Page >= 0) s = "page " + std::to_string(Page);
    if (!FileName.empty()) s += (s.empty() ? "" : " of ") + FileName;
    if (!s.empty()) s += ": ";
    s += Cause.empty() ? std::string("failed") : Cause;
    if (Block >= 0) {
        s += " (" + BlockKind + " " + std::to_string(Block);
        if (Offset >= 0) s += " at offset " + std::to_string(Offset);
        s += ")";
    } else if (Offset >= 0) {
        s += " (offset " + std::to_string(Offset) + ")";
    }
    return s;
}

std::string IEDataEndsText(std::int64_t rowsRead, std::int64_t rows) {
    return "the data ends after " + std::to_string(rowsRead) + " of " + std::to_string(rows) + " rows";
}

// ---- progress -------------------------------------------------------------

void IEMakeProgressRec(TProgressRec& rec, void* sender, TIEProgressEvent onProgress, bool* aborting) {
    // Only these three fields are set: a record used before keeps its counters, step factors and
    // recorded failure.
    rec.fOnProgress = std::move(onProgress);
    rec.Sender = sender;
    rec.Aborting = aborting;
}

void IEMakeEmptyProgressRec(TProgressRec& rec, bool* aborting, bool reset) {
    rec.fOnProgress = nullptr;
    rec.Sender = nullptr;
    // Without reset, a stop already requested through this flag stays in force.
    if (reset && aborting) *aborting = false;
    rec.Aborting = aborting;
}

// ---- messages ---------------------------------------------------------------

namespace {

constexpr std::size_t kWords = static_cast<std::size_t>(IEMsg_Count_);
using TWordTable = std::array<const char*, kWords>;

// Entries stand in the order of TMsgLanguageWords. A table one word short would still compile,
// leaving a null last entry for IEMsg to build a string from, so a new word must go into all three
// tables.
constexpr TWordTable kEnglish = {
    "Resize image", "Image", "Shape", "Line", "Polyline", "Text", "Angle", "Mask", "Rotate", "Flip horizontal",
    "Flip vertical", "Convert to", "Convert to palette", "Convert colors", "Monochrome", "Sharpen",
    "Transparent color", "Add soft shadow", "All common graphic files", "All files"};
constexpr TWordTable kGerman = {
    "Bildgröße ändern", "Bild", "Form", "Linie", "Polylinie", "Text", "Winkel", "Maske", "Drehen",
    "Horizontal spiegeln", "Vertikal spiegeln", "Umwandeln in", "In Palette umwandeln", "Farben reduzieren",
    "Schwarzweiß", "Schärfen", "Transparente Farbe", "Weichen Schatten hinzufügen", "Alle gängigen Grafikdateien",
    "Alle Dateien"};
constexpr TWordTable kFrench = {
    "Redimensionner l'image", "Image", "Forme", "Ligne", "Polyligne", "Texte", "Angle", "Masque", "Rotation",
    "Miroir horizontal", "Miroir vertical", "Convertir en", "Convertir en palette", "Réduire les couleurs",
    "Monochrome", "Netteté", "Couleur transparente", "Ajouter une ombre douce", "Tous les fichiers graphiques courants",
    "Tous les fichiers"};

const TWordTable& TableFor(TMsgLanguage lang) {
    switch (lang) {
        case msGerman: return kGerman;
        case msFrench: return kFrench;
        default: return kEnglish;
    }
}

}  // namespace

std::string IEMsg(TMsgLanguageWords index) {
    const auto i = static_cast<std::size_t>(index);
    // IEMsg_Count_ and anything above it give an empty string.
    if (i >= kWords) return {};
    return TableFor(IEGlobalSettings().CurrentMsgLanguage())[i];
}

// ---- diagnostic log -------------------------------------------------------

namespace {
std::mutex gLogMutex;
std::string gLogFile;
}  // namespace

void IESetPrintLogFile(std::string fileName) {
    std::lock_guard lock(gLogMutex);
    gLogFile = std::move(fileName);
}

std::string IEPrintLogFile() {
    std::lock_guard lock(gLogMutex);
    return gLogFile;
}

void IEPrintLogWrite(std::string_view text) {
    // Held until the file is closed, so threads of this process write one after another and the
    // name cannot change midway.
    std::lock_guard lock(gLogMutex);
    if (gLogFile.empty()) return;
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    std::string line = std::string(stamp) + " : ";
    line += text;
    line += '\n';
    // One append per line: the line is whole even with other writers.
    const int fd = ::open(gLogFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    // A file that cannot be opened drops the line without telling the caller.
    if (fd < 0) return;
    std::size_t done = 0;
    while (done < line.size()) {
        // write may take only part of the line, or be interrupted by a signal before taking any;
        // the loop then goes on from done. On any other error the rest of the line is given up.
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

// ---- orientation ----------------------------------------------------------

TIEOrientationPlan IEOrientationPlan(int orientation) noexcept {
    switch (orientation) {
        case 2: return {1, {ieoFlipHorizontal}};
        // Both flips together make a half turn, so their order does not matter here.
        case 3: return {2, {ieoFlipVertical, ieoFlipHorizontal}};
        case 4: return {1, {ieoFlipVertical}};
        // The mirror comes first for the transposed values: stored row 0 is
        // the left column for 5 and the right column for 7.
        case 5: return {2, {ieoFlipHorizontal, ieoRotate90}};
        case 6: return {1, {ieoRotateMinus90}};
        case 7: return {2, {ieoFlipHorizontal, ieoRotateMinus90}};
        case 8: return {1, {ieoRotate90}};
        default: return {};
    }
}

void IEOrientedSize(int orientation, std::int32_t width, std::int32_t height, std::int32_t& outWidth,
                    std::int32_t& outHeight) noexcept {
    // Values 5 to 8 include a quarter turn: 640 x 480 stored shows as 480 x 640.
    const bool swap = orientation >= 5 && orientation <= 8;
    outWidth = swap ? height : width;
    outHeight = swap ? width : height;
}

void IEOrientationSourcePixel(int orientation, std::int32_t width, std::int32_t height, std::int32_t x,
                              std::int32_t y, std::int32_t& srcX, std::int32_t& srcY) noexcept {
    // W and H are the last column and row of the stored image, whereas x and y run over the
    // upright one. For value 6 and a stored 4 x 3 image, upright (0, 0) reads stored (0, 2), the
    // bottom-left pixel.
    const std::int32_t W = width - 1, H = height - 1;
    switch (orientation) {
        case 2: srcX = W - x, srcY = y; break;
        case 3: srcX = W - x, srcY = H - y; break;
        case 4: srcX = x, srcY = H - y; break;
        case 5: srcX = y, srcY = x; break;
        case 6: srcX = y, srcY = H - x; break;
        case 7: srcX = W - y, srcY = H - x; break;
        case 8: srcX = W - y, srcY = x; break;
        default: srcX = x, srcY = y; break;
    }
}

void IEApplyOrientationSteps(int orientation, const std::function<void(TIEOrientationOp)>& apply) {
    const TIEOrientationPlan plan = IEOrientationPlan(orientation);
    // The order of the steps matters for 5 and 7; an empty plan never calls apply.
    for (std::uint8_t i = 0; i < plan.count; ++i) apply(plan.ops[i]);
}

}  // namespace ie
