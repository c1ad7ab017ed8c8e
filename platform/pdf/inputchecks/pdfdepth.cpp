// How deep the objects a copy of a page or an attachment follows nest.
#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include <qpdf/QPDFEmbeddedFileDocumentHelper.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "platform/pdf/inputchecks/pdftreechecks.h"
#include "platform/pdf/vendorpdfcall.h"

namespace folio::pdf {

void PDFRefuseDeepObjects(QPDF& q) {
    // Depth first with a path of our own, in the order a merge copies the
    // document (its attachments, then its pages), so the depth measured is
    // the one the copy's recursion would reach. Each object is entered once
    // for the whole document, as the copy takes it once.
    struct TFrame {
        std::vector<QPDFObjectHandle> items;
        std::size_t next = 0;
    };
    std::set<QPDFObjGen> seen;
    std::vector<TFrame> path;
    std::string where;
    QPDFObjGen copied;  // the page the copy is of; none for an attachment
    // Where the copy stops: at the page tree (the way up from the page is
    // bounded on its own), and at any page other than the one copied, which
    // it takes as a reference alone. Those are the objects of that type
    // reached by reference, as the library tells them.
    auto stopsCopy = [&](QPDFObjectHandle h) {
        if (!h.isIndirect() || !h.isDictionary()) return false;
        QPDFObjectHandle type = h.getKey("/Type");
        return type.isNameAndEquals("/Pages") || (type.isNameAndEquals("/Page") && h.getObjGen() != copied);
    };
    auto enter = [&](QPDFObjectHandle h) {
        if (stopsCopy(h)) return;
        if (h.isIndirect() && !seen.insert(h.getObjGen()).second) return;
        TFrame f;
        if (h.isArray()) {
            f.items = h.getArrayAsVector();
        } else if (h.isDictionary() || h.isStream()) {
            for (auto& [key, value] : (h.isStream() ? h.getDict() : h).ditems()) f.items.push_back(value);
        } else {
            return;
        }
        if (path.size() >= static_cast<std::size_t>(kPDFMaxTreeDepth)) PDFFail(where);
        path.push_back(std::move(f));
    };
    auto walk = [&](const QPDFObjectHandle& root) {
        enter(root);
        while (!path.empty()) {
            TFrame& top = path.back();
            if (top.next == top.items.size()) {
                path.pop_back();
                continue;
            }
            enter(top.items[top.next++]);
        }
    };
    // The name tree is read iteratively by the library, which refuses one
    // that loops.
    QPDFEmbeddedFileDocumentHelper files(q);
    if (files.hasEmbeddedFiles()) {
        for (auto& [name, spec] : files.getEmbeddedFiles()) {
            where = "its attachment " + name + ": " + PDFTooDeep("objects", true);
            walk(spec->getObjectHandle());
        }
    }
    int pageNo = 0;
    for (const QPDFObjectHandle& page : q.getAllPages()) {
        where = "page " + std::to_string(++pageNo) + ": " + PDFTooDeep("objects (resources, annotations)", true);
        copied = page.getObjGen();
        walk(page);
    }
}

std::string PDFTooDeep(std::string_view tree, bool plural) {
    return "its " + std::string(tree) + (plural ? " are" : " is") + " nested deeper than " +
           std::to_string(kPDFMaxTreeDepth) + " levels";
}

}  // namespace folio::pdf
