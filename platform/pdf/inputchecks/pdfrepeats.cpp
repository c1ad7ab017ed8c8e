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

bool PDFFirstPages(QPDF& q, int count, std::vector<QPDFObjectHandle>& pages, bool inherit) {
    pages.clear();
    QPDFObjectHandle root = q.getRoot().getKey("/Pages");
    // A root that names a parent is one the library climbs from first.
    if (!root.isDictionary() || !root.getKey("/Kids").isArray() || root.hasKey("/Parent")) return false;
    // The pages in the library's order, up to the last one asked for: a
    // tree the library would mend (a kid that is no dictionary, a node
    // listed twice, a node of pages without kids) is left to its own walk.
    struct TNode {
        QPDFObjectHandle node, kids;
        int next = 0;
    };
    std::set<QPDFObjGen> seen;
    if (root.isIndirect()) seen.insert(root.getObjGen());
    std::vector<TNode> path{{root, root.getKey("/Kids"), 0}};
    while (!path.empty() && static_cast<int>(pages.size()) < count) {
        TNode& top = path.back();
        if (top.next == top.kids.getArrayNItems()) {
            path.pop_back();
            continue;
        }
        QPDFObjectHandle kid = top.kids.getArrayItem(top.next++);
        if (!kid.isDictionary() || !kid.isIndirect() || !seen.insert(kid.getObjGen()).second) return false;
        QPDFObjectHandle kids = kid.getKey("/Kids");
        if (kids.isArray()) {
            if (static_cast<int>(path.size()) >= kPDFMaxTreeDepth) return false;
            path.push_back(TNode{kid, kids, 0});
            continue;
        }
        if (kid.hasKey("/Kids") || kid.getKey("/Type").isNameAndEquals("/Pages")) return false;
        if (inherit) {
            // From the nearest node of the way down that holds it, as the
            // library's push hands attributes down the tree it walks (a
            // page's /Parent may name another node).
            for (const char* key : {"/MediaBox", "/CropBox", "/Resources", "/Rotate"}) {
                if (kid.hasKey(key)) continue;
                for (auto node = path.rbegin(); node != path.rend(); ++node)
                    if (node->node.hasKey(key)) {
                        kid.replaceKey(key, node->node.getKey(key));
                        break;
                    }
            }
        }
        pages.push_back(kid);
    }
    return true;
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
