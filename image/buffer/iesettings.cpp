/*
 * Builds the settings object, answers the settings that need more than a stored value, and owns
 * the one process-wide instance. Plain defaults come from the member initialisers in the class;
 * the constructor adds what depends on the platform and the coder and colour functions. Language
 * questions use the stored choice first and the start-up locale only for msSystem. The instance
 * sits in an atomic pointer, with a mutex around its creation and destruction. A reference from
 * IEGlobalSettings() dangles once DestroySingletonInstance() has run, so that call belongs after
 * the last use.
 */
#include "image/buffer/iesettings.h"
#include "image/formats/tiff/codec/ielzw.h"

#include <mutex>

#include "image/buffer/iecolorspace.h"
#include "image/buffer/iesystem.h"
#include "image/buffer/ietwocolors.h"
#include "image/buffer/iethreadpool.h"

namespace ie {

TIEDirozIzGlobalSettings::TIEDirozIzGlobalSettings()
    : fSystemLocaleName(IEStartupLocaleName()), fIOParamDefaults(std::make_unique<TIOParamDefaults>()) {
    // No Windows release runs here, so this is ieosUnknown and every
    // file-system call is Unicode.
    fOpSys = IEGetOpSys();
    fDefTIFF_LZWDECOMPFUNC = &IETIFFLZWDecompress;
    fDefTIFF_LZWCOMPFUNC = &IETIFFLZWCompress;
    fUnicodeOS = fOpSys > ieosWinME;
    fConvertColorFunction = &IEConvertColorRow;
    fIsRemoteSession = IEIsRemoteSession();
    // The accessors dereference these pointers without a null check, so each one must get its
    // object here.
    for (auto* p : {&fDefaultDialogFont, &fGridPen, &fRichEditorToolbar, &fPopupMenuImageList, &fToolbarList,
                    &fMemoShortCuts, &fMeasureUnits}) {
        *p = std::make_unique<TIEVisualObject>();
    }
    for (auto& p : fToolbarParams) p = std::make_unique<TIEVisualObject>();
    for (auto& p : fPopupMenuButtons) p = std::make_unique<TIEVisualObject>();
}

TIEDirozIzGlobalSettings::~TIEDirozIzGlobalSettings() = default;

void TIEDirozIzGlobalSettings::SetMsgLanguage(TMsgLanguage v) {
    // An unchanged value raises no event, so a handler that sets the same language again does not
    // recurse.
    if (v == fMsgLanguage) return;
    fMsgLanguage = v;
    if (fOnMsgLanguageChange) fOnMsgLanguageChange(v);
}

TMsgLanguage TIEDirozIzGlobalSettings::CurrentMsgLanguage() const {
    if (fMsgLanguage != msSystem) return fMsgLanguage;
    return IEMsgLanguageFromLanguageId(IELanguageIdFromLocaleName(fSystemLocaleName));
}

bool TIEDirozIzGlobalSettings::MsgLanguage_IsEnglish() const {
    if (fMsgLanguage != msSystem) return fMsgLanguage == msEnglish;
    // 9 is the Windows primary language id of English; the region part of the id plays no role.
    return IELanguageIdFromLocaleName(fSystemLocaleName).primary == 9;
}

std::int32_t TIEDirozIzGlobalSettings::CoreCount() { return IEGetPhysicalCoresCount(); }

std::string TIEDirozIzGlobalSettings::WICFileTypes() const {
    if (!fWICFileTypes.empty()) return fWICFileTypes;
    // Asked once per kind, as each ask may be the library's first load.
    const auto available = [this] { return fCodecLibAvailableFunc != nullptr && fCodecLibAvailableFunc(); };
    std::string masks;
    // Each part ends in a semicolon, so the two join without a separator. With no availability
    // function set, both are returned.
    if (!available()) masks += "*.JPG;*.JPEG;*.JPE;*.JIF;*.JFIF;";
    if (!available()) masks += "*.PNG;";
    return masks;
}

std::int32_t TIEDirozIzGlobalSettings::FileFormatCount() const noexcept {
    return fFileFormats ? static_cast<std::int32_t>(fFileFormats->size()) : 0;
}

TIEFileFormatInfo* TIEDirozIzGlobalSettings::GetFileFormat(std::int32_t index) const noexcept {
    if (!fFileFormats || index < 0 || static_cast<std::size_t>(index) >= fFileFormats->size()) return nullptr;
    return (*fFileFormats)[static_cast<std::size_t>(index)].get();
}

namespace {

std::mutex gSettingsMutex;
std::atomic<TIEDirozIzGlobalSettings*> gSettings{nullptr};

}  // namespace

TIEDirozIzGlobalSettings& IEGlobalSettings() {
    TIEDirozIzGlobalSettings* s = gSettings.load(std::memory_order_acquire);
    if (s != nullptr) return *s;
    std::lock_guard<std::mutex> lock(gSettingsMutex);
    // Another thread may have created the object while this one waited for the lock, hence the
    // second look.
    s = gSettings.load(std::memory_order_relaxed);
    if (s == nullptr) {
        s = new TIEDirozIzGlobalSettings();
        // The release store pairs with the acquire load above: a thread that sees the pointer also
        // sees the finished object.
        gSettings.store(s, std::memory_order_release);
    }
    return *s;
}

void DestroySingletonInstance() {
    std::lock_guard<std::mutex> lock(gSettingsMutex);
    // The pointer is null before the object goes, so a second call deletes null and does nothing.
    delete gSettings.exchange(nullptr, std::memory_order_acq_rel);
}

}  // namespace ie
