// How deep the objects a copy of a page or an attachment follows nest.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <qpdf/QPDFEmbeddedFileDocumentHelper.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "platform/pdf/inputchecks/pdftreechecks.h"
#include "platform/pdf/vendorpdfcall.h"

namespace folio::pdf {

namespace {

// Where a copy stops: at the page tree (the way up from the page is bounded
// on its own), and at any page other than the one copied, which it takes as
// a reference alone. Those are the objects of that type reached by
// reference, as the library tells them. The page copied is only ever a
// root here, so every page met below a root stops.
bool StopsCopy(QPDFObjectHandle h) {
    if (!h.isIndirect() || !h.isDictionary()) return false;
    QPDFObjectHandle type = h.getKey("/Type");
    return type.isNameAndEquals("/Pages") || type.isNameAndEquals("/Page");
}

bool Container(QPDFObjectHandle h) { return h.isArray() || h.isDictionary() || h.isStream(); }

std::vector<QPDFObjectHandle> Items(QPDFObjectHandle h) {
    if (h.isArray()) return h.getArrayAsVector();
    std::vector<QPDFObjectHandle> items;
    for (auto& [key, value] : (h.isStream() ? h.getDict() : h).ditems()) items.push_back(value);
    return items;
}

// What is known of an object once its walk is done: how many levels the
// copy's recursion may go from it down (itself included), and whether it
// lies on a loop or leads into one.
struct TMeasure {
    std::int64_t index = 0, low = 0;
    std::int64_t depth = 0;
    bool done = false, onStack = false, looped = false;
};

// Every object's depth, measured once for the whole document: the longest
// way down from it, loops cut where the walk meets an object it is still
// within, as the copy cuts them. Where no loop is met below an object, its
// depth bounds every copy's recursion from it, however the copy reached it
// and whatever it had copied before; objects on or leading into a loop are
// walked again for each copy (TCopyWalk), since where a copy enters a loop
// decides how deep it goes.
class TDepthMemo {
public:
    const TMeasure* Find(const QPDFObjGen& og) const {
        auto it = fMeasures.find(og);
        return it == fMeasures.end() ? nullptr : &it->second;
    }

    void Measure(QPDFObjectHandle root) {
        if (!Container(root) || (root.isIndirect() && fMeasures.count(root.getObjGen()) != 0)) return;
        Enter(root);
        while (!fPath.empty()) {
            TFrame& top = fPath.back();
            if (top.next == top.items.size()) {
                Leave();
                continue;
            }
            QPDFObjectHandle child = top.items[top.next++];
            if (!Container(child) || StopsCopy(child)) continue;
            if (!child.isIndirect()) {
                Enter(child);
                continue;
            }
            auto it = fMeasures.find(child.getObjGen());
            if (it == fMeasures.end()) {
                Enter(child);
                continue;
            }
            const TMeasure& m = it->second;
            if (m.onStack) {
                // On the way down to here, or in the loop being walked.
                top.low = std::min(top.low, m.index);
                top.looped = true;
            }
            if (m.done) {
                top.deepest = std::max(top.deepest, m.depth);
                top.looped = top.looped || m.looped;
            }
        }
    }

private:
    struct TFrame {
        std::vector<QPDFObjectHandle> items;
        std::size_t next = 0;
        bool indirect = false;
        QPDFObjGen og;
        std::int64_t index = 0, low = std::numeric_limits<std::int64_t>::max();
        std::int64_t deepest = 0;  // the deepest child
        bool looped = false;
    };

    void Enter(QPDFObjectHandle h) {
        TFrame f;
        f.items = Items(h);
        if (h.isIndirect()) {
            f.indirect = true;
            f.og = h.getObjGen();
            f.index = f.low = fNextIndex++;
            TMeasure& m = fMeasures[f.og];
            m.index = m.low = f.index;
            m.onStack = true;
            fStack.push_back(f.og);
        }
        fPath.push_back(std::move(f));
    }

    void Leave() {
        TFrame f = std::move(fPath.back());
        fPath.pop_back();
        const std::int64_t depth = f.deepest + 1;
        bool looped = f.looped;
        if (f.indirect) {
            looped = looped || f.low < f.index;
            TMeasure& m = fMeasures[f.og];
            m.depth = depth;
            m.low = f.low;
            m.looped = looped;
            m.done = true;
            if (f.low >= f.index) {
                // The loop this object heads is walked whole: its members
                // leave the stack.
                for (;;) {
                    const QPDFObjGen og = fStack.back();
                    fStack.pop_back();
                    fMeasures[og].onStack = false;
                    if (og == f.og) break;
                }
            }
        }
        if (fPath.empty()) return;
        TFrame& parent = fPath.back();
        parent.deepest = std::max(parent.deepest, depth);
        parent.low = std::min(parent.low, f.low);
        parent.looped = parent.looped || looped;
    }

    std::map<QPDFObjGen, TMeasure> fMeasures;
    std::vector<TFrame> fPath;
    std::vector<QPDFObjGen> fStack;
    std::int64_t fNextIndex = 0;
};

// One copy's walk from its root, as deep as the copy's recursion would go:
// it enters what lies on or leads into a loop, each object once, as the
// copy takes it once, and adds the measured depth of everything else.
// Fails with where once the bound would be passed.
void CheckCopy(const TDepthMemo& memo, QPDFObjectHandle root, const std::string& where) {
    const auto bound = static_cast<std::size_t>(kPDFMaxTreeDepth);
    auto measured = [&](QPDFObjectHandle h) -> const TMeasure* {
        return h.isIndirect() ? memo.Find(h.getObjGen()) : nullptr;
    };
    if (!Container(root)) return;
    if (const TMeasure* m = measured(root); m != nullptr && !m->looped) {
        if (m->depth > kPDFMaxTreeDepth) PDFFail(where);
        return;
    }
    struct TFrame {
        std::vector<QPDFObjectHandle> items;
        std::size_t next = 0;
    };
    std::set<QPDFObjGen> seen;
    std::vector<TFrame> path;
    auto enter = [&](QPDFObjectHandle h) {
        if (h.isIndirect() && !seen.insert(h.getObjGen()).second) return;
        if (path.size() >= bound) PDFFail(where);
        path.push_back(TFrame{Items(h), 0});
    };
    enter(root);
    while (!path.empty()) {
        TFrame& top = path.back();
        if (top.next == top.items.size()) {
            path.pop_back();
            continue;
        }
        QPDFObjectHandle child = top.items[top.next++];
        if (!Container(child) || StopsCopy(child)) continue;
        if (const TMeasure* m = measured(child); m != nullptr && !m->looped) {
            if (static_cast<std::int64_t>(path.size()) + m->depth > kPDFMaxTreeDepth) PDFFail(where);
            continue;
        }
        enter(child);
    }
}

using TCopyRoots = std::vector<std::pair<std::string, QPDFObjectHandle>>;

void AddPages(TCopyRoots& roots, const std::vector<QPDFObjectHandle>& pages) {
    int pageNo = 0;
    for (const QPDFObjectHandle& page : pages)
        roots.emplace_back(
            "page " + std::to_string(++pageNo) + ": " + PDFTooDeep("objects (resources, annotations)", true), page);
}

void RefuseDeepCopies(const TCopyRoots& roots) {
    // Each copy (an attachment's, a page's) recurses through what it
    // follows afresh: the pages of a single-page mode are copied each alone,
    // so a page's depth counts everything shared with the pages before it.
    // The depths of shared objects are measured once, so that the check of
    // a document costs its objects, not its objects times its pages.
    TDepthMemo memo;
    for (auto& [where, root] : roots) memo.Measure(root);
    for (auto& [where, root] : roots) CheckCopy(memo, root, where);
}

}  // namespace

void PDFRefuseDeepObjects(QPDF& q) {
    TCopyRoots roots;
    // The name tree is read iteratively by the library, which refuses one
    // that loops.
    QPDFEmbeddedFileDocumentHelper files(q);
    if (files.hasEmbeddedFiles())
        for (auto& [name, spec] : files.getEmbeddedFiles())
            roots.emplace_back("its attachment " + name + ": " + PDFTooDeep("objects", true), spec->getObjectHandle());
    AddPages(roots, q.getAllPages());
    RefuseDeepCopies(roots);
}

void PDFRefuseDeepObjects(const std::vector<QPDFObjectHandle>& pages) {
    TCopyRoots roots;
    AddPages(roots, pages);
    RefuseDeepCopies(roots);
}

std::string PDFTooDeep(std::string_view tree, bool plural) {
    return "its " + std::string(tree) + (plural ? " are" : " is") + " nested deeper than " +
           std::to_string(kPDFMaxTreeDepth) + " levels";
}

}  // namespace folio::pdf
