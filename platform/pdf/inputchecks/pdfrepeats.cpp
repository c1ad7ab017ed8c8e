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
