// Trees that list a node twice: the page tree and the form-field tree.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "platform/pdf/inputchecks/pdftreechecks.h"
#include "platform/pdf/vendorpdfcall.h"

namespace folio::pdf {

namespace {

std::string ObjName(QPDFObjGen og) { return std::to_string(og.getObj()) + " " + std::to_string(og.getGen()) + " R"; }

}  // namespace

void PDFRefuseRepeatedPages(QPDF& q) {
    QPDFObjectHandle root = q.getRoot().getKey("/Pages");
    if (!root.isDictionary()) return;  // the library's own reason follows
    std::set<QPDFObjGen> seen;
    if (root.isIndirect()) seen.insert(root.getObjGen());
    std::vector<std::pair<QPDFObjectHandle, int>> stack{{root, 1}};
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        QPDFObjectHandle kids = node.getKey("/Kids");
        if (!kids.isArray()) continue;
        for (QPDFObjectHandle& kid : kids.aitems()) {
            if (!kid.isDictionary()) continue;
            if (kid.isIndirect() && !seen.insert(kid.getObjGen()).second)
                PDFFail("the page tree lists object " + ObjName(kid.getObjGen()) + " more than once: refused");
            if (!kid.hasKey("/Kids")) continue;
            // The library walks the tree by recursion: a tree deep enough
            // ends the process on its stack before any reason is given.
            if (depth >= kPDFMaxTreeDepth) PDFFail(PDFTooDeep("page tree"));
            stack.emplace_back(kid, depth + 1);
        }
    }
}

QPDFObjectHandle PDFPageAt(QPDF& q, int index) {
    auto all = [&]() {
        const std::vector<QPDFObjectHandle>& pages = q.getAllPages();
        return index >= 0 && index < static_cast<int>(pages.size()) ? pages[static_cast<std::size_t>(index)]
                                                                    : QPDFObjectHandle::newNull();
    };
    QPDFObjectHandle root = q.getRoot().getKey("/Pages");
    if (index < 0 || !root.isDictionary() || !root.getKey("/Kids").isArray()) return all();
    // The pages in the library's order, up to the one asked for: a tree
    // the library would mend (a kid that is no dictionary, a node listed
    // twice, a node of pages without kids) is left to its own walk.
    struct TNode {
        QPDFObjectHandle kids;
        int next = 0;
    };
    std::set<QPDFObjGen> seen;
    if (root.isIndirect()) seen.insert(root.getObjGen());
    std::vector<TNode> path{{root.getKey("/Kids"), 0}};
    int at = 0;
    while (!path.empty()) {
        TNode& top = path.back();
        if (top.next == top.kids.getArrayNItems()) {
            path.pop_back();
            continue;
        }
        QPDFObjectHandle kid = top.kids.getArrayItem(top.next++);
        if (!kid.isDictionary() || !kid.isIndirect() || !seen.insert(kid.getObjGen()).second) return all();
        QPDFObjectHandle kids = kid.getKey("/Kids");
        if (kids.isArray()) {
            if (static_cast<int>(path.size()) >= kPDFMaxTreeDepth) return all();
            path.push_back(TNode{kids, 0});
            continue;
        }
        if (kid.hasKey("/Kids") || kid.getKey("/Type").isNameAndEquals("/Pages")) return all();
        if (at++ == index) return kid;
    }
    return QPDFObjectHandle::newNull();
}

void PDFRefuseRepeatedFields(QPDF& q) {
    QPDFObjectHandle form = q.getRoot().getKey("/AcroForm");
    if (!form.isDictionary()) return;
    QPDFObjectHandle fields = form.getKey("/Fields");
    if (!fields.isArray()) return;
    std::set<QPDFObjGen> top, kids, expanded;
    std::vector<std::pair<QPDFObjectHandle, int>> stack;
    for (QPDFObjectHandle& f : fields.aitems()) {
        if (f.isIndirect() && !top.insert(f.getObjGen()).second)
            PDFFail("the form lists field " + ObjName(f.getObjGen()) + " twice among its fields: refused");
        stack.emplace_back(f, 1);
    }
    // Each field's kids are read once, so the walk is as long as the tree's
    // listing however the entries repeat.
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        if (!node.isDictionary()) continue;
        if (node.isIndirect() && !expanded.insert(node.getObjGen()).second) continue;
        QPDFObjectHandle list = node.getKey("/Kids");
        if (!list.isArray()) continue;
        for (QPDFObjectHandle& kid : list.aitems()) {
            if (!kid.isDictionary()) continue;
            if (kid.isIndirect() && !kids.insert(kid.getObjGen()).second)
                PDFFail("the form's field tree lists field " + ObjName(kid.getObjGen()) + " more than once: refused");
            // The rendering library builds the fields by recursion.
            if (depth >= kPDFMaxTreeDepth) PDFFail(PDFTooDeep("form's field tree"));
            stack.emplace_back(kid, depth + 1);
        }
    }
}

}  // namespace folio::pdf
