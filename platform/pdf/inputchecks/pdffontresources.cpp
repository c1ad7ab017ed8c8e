// Which of a page's fonts the renderer means when it names one. It names a
// font by its BaseFont (or "(unnamed)" for one without), which a reader
// cannot look up; the page's resources name it ("/F1") and the file holds
// it as an object ("4 0 R"). The fonts looked at are those the page's
// resource dictionaries list, and those of what it draws through them: its
// forms, tiling patterns, soft masks and Type 3 glyphs (their own
// resources), and its annotations' appearances. Only a font the renderer
// could not create is looked up, so the walk runs only for such a page.
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/pdf/inputchecks/pdfinputchecks.h"
#include "platform/pdf/inputchecks/pdftreechecks.h"

namespace folio::pdf {

namespace {

// Dictionaries and streams looked at for one name: a page of more has its
// font named by the renderer's name alone.
constexpr int kMostVisited = 100000;
// Fonts named in one sentence; more are told as "and more".
constexpr std::size_t kMostNamed = 4;

bool NameIs(QPDFObjectHandle o, std::string_view name) { return o.isName() && o.getName().substr(1) == name; }

QPDFObjectHandle DictOf(QPDFObjectHandle o) { return o.isStream() ? o.getDict() : o; }

struct TFontFinder {
    std::string_view name;
    // Resource name and font: by the font's own BaseFont (as the renderer
    // names it), and by the names it holds within (a Type 0 font's
    // descendant, a font descriptor's FontName), asked only when no font
    // bears the name itself.
    std::vector<std::pair<std::string, QPDFObjectHandle>> own, within;
    std::set<QPDFObjGen> seen;
    int visited = 0;

    // Whether o is to be looked at: the first time it is met, within the
    // bounds.
    bool Enter(QPDFObjectHandle o, int depth) {
        if (depth > kPDFMaxTreeDepth || ++visited > kMostVisited) return false;
        return !o.isIndirect() || seen.insert(o.getObjGen()).second;
    }

    // A font's own name, or none, is the one the renderer gives.
    bool Bears(QPDFObjectHandle font) const {
        QPDFObjectHandle base = font.getKey("/BaseFont");
        return NameIs(base, name) || (name == "(unnamed)" && !base.isName());
    }

    bool Holds(QPDFObjectHandle font) const {
        std::vector<QPDFObjectHandle> parts{font};
        QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
        if (descendants.isArray())
            for (QPDFObjectHandle d : descendants.aitems())
                if (d.isDictionary()) parts.push_back(d);
        for (QPDFObjectHandle p : parts) {
            if (NameIs(p.getKey("/BaseFont"), name)) return true;
            QPDFObjectHandle descriptor = p.getKey("/FontDescriptor");
            if (descriptor.isDictionary() && NameIs(descriptor.getKey("/FontName"), name)) return true;
        }
        return false;
    }

    void Add(std::vector<std::pair<std::string, QPDFObjectHandle>>& into, const std::string& key,
             QPDFObjectHandle font) {
        // One font under several names is one font.
        for (const auto& [k, f] : into)
            if (f.isIndirect() && font.isIndirect() && f.getObjGen() == font.getObjGen()) return;
        into.emplace_back(key, font);
    }

    void Resources(QPDFObjectHandle r, int depth) {
        if (!r.isDictionary() || !Enter(r, depth)) return;
        QPDFObjectHandle fonts = r.getKey("/Font");
        if (fonts.isDictionary()) {
            for (auto& [key, font] : fonts.ditems()) {
                if (!font.isDictionary()) continue;
                // A Type 3 font is drawn by its glyphs, never created by the
                // font engine: its glyphs' fonts are looked at instead.
                if (font.getKey("/Subtype").isNameAndEquals("/Type3"))
                    Drawing(font, depth + 1);
                else if (Bears(font))
                    Add(own, key, font);
                else if (Holds(font))
                    Add(within, key, font);
            }
        }
        QPDFObjectHandle xobjects = r.getKey("/XObject");
        if (xobjects.isDictionary())
            for (auto& [key, x] : xobjects.ditems())
                if (x.isStream() && x.getDict().getKey("/Subtype").isNameAndEquals("/Form")) Drawing(x, depth + 1);
        QPDFObjectHandle patterns = r.getKey("/Pattern");
        if (patterns.isDictionary())
            for (auto& [key, p] : patterns.ditems())
                if (p.isStream()) Drawing(p, depth + 1);
        QPDFObjectHandle states = r.getKey("/ExtGState");
        if (states.isDictionary())
            for (auto& [key, gs] : states.ditems()) {
                QPDFObjectHandle mask = gs.isDictionary() ? gs.getKey("/SMask") : QPDFObjectHandle::newNull();
                if (mask.isDictionary()) Drawing(mask.getKey("/G"), depth + 1);
            }
    }

    // What draws with resources of its own (or with those it is used with,
    // looked at already): a form, tiling pattern, soft mask's group, Type 3
    // font, appearance.
    void Drawing(QPDFObjectHandle x, int depth) {
        QPDFObjectHandle dict = DictOf(x);
        if (!dict.isDictionary() || !Enter(x, depth)) return;
        Resources(dict.getKey("/Resources"), depth + 1);
    }

    void Annotations(QPDFObjectHandle page) {
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (!annots.isArray()) return;
        for (QPDFObjectHandle a : annots.aitems()) {
            if (!a.isDictionary()) continue;
            QPDFObjectHandle ap = a.getKey("/AP");
            QPDFObjectHandle normal = ap.isDictionary() ? ap.getKey("/N") : QPDFObjectHandle::newNull();
            // One appearance, or one for each of its states.
            if (normal.isStream()) {
                Drawing(normal, 1);
            } else if (normal.isDictionary()) {
                for (auto& [state, appearance] : normal.ditems()) Drawing(appearance, 1);
            }
        }
    }

    std::string Told() const {
        const auto& found = own.empty() ? within : own;
        std::string said;
        for (std::size_t i = 0; i < found.size() && i < kMostNamed; ++i)
            said += (i == 0 ? "" : " or ") + found[i].first + PDFObjectRef(found[i].second);
        if (found.size() > kMostNamed) said += " or another";
        return said;
    }
};

}  // namespace

std::string PDFFontResourcesNamed(QPDFObjectHandle page, std::string_view name) {
    if (!page.isDictionary() || name.empty()) return {};
    TFontFinder finder;
    finder.name = name;
    finder.Resources(QPDFPageObjectHelper(page).getAttribute("/Resources", false), 0);
    finder.Annotations(page);
    return finder.Told();
}

}  // namespace folio::pdf
