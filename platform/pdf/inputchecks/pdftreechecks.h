// A document's trees and chains of objects, bounded before the libraries
// walk them by recursion: a few thousand levels overflow the stack and end
// the whole run, before any reason is given; and trees that list a node
// twice, which the two libraries read differently.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDF.hh>

namespace folio::pdf {

// The deepest a tree of a document (pages, form fields, form XObjects in
// resources, any chain of objects a copy follows) may nest; real documents
// nest a handful of levels.
inline constexpr int kPDFMaxTreeDepth = 1000;
// "its page tree is nested deeper than 1000 levels"
std::string PDFTooDeep(std::string_view tree, bool plural = false);

// pdfrepeats.cpp

// Refuses (EPDFFailure) a page tree that lists a node twice (one page
// object under several /Kids entries, or a loop). The two libraries read
// such a tree differently: one makes a page of every entry, the other sees
// the object once, so every page past its count would fail on its own;
// and one nested deeper than kPDFMaxTreeDepth levels.
void PDFRefuseRepeatedPages(QPDF& q);

// The first count pages of the document (all of them when it has fewer),
// as the library lists them, read as far as the last of them and no
// further. False, and no pages, for a tree the library mends as it lists
// it (a kid that is no dictionary or is listed twice, a loop, a node
// without kids, a root below another, a tree nested deeper than
// kPDFMaxTreeDepth): only its own walk of the whole tree tells those
// pages, and the checks above refuse most such trees. inherit: each page
// read takes what it inherits from the nodes above it (its boxes,
// resources and turn) as its own, as the library's push of inherited
// attributes gives them to it; the nodes keep theirs.
bool PDFFirstPages(QPDF& q, int count, std::vector<QPDFObjectHandle>& pages, bool inherit = false);

// Refuses (EPDFFailure) a form-field tree that lists a field twice: under two
// parents, twice in one list of kids, or twice among the top fields; and one
// nested deeper than kPDFMaxTreeDepth. The rendering library builds its
// fields by following every path through the tree, so a few hundred bytes
// that repeat each level's kid cost it 2^depth fields. A field also listed
// among the top fields while being another's kid is a common slip of form
// makers and is let through.
void PDFRefuseRepeatedFields(QPDF& q);

// pdfdepth.cpp

// Refuses (EPDFFailure) a document whose pages or attachments reach objects
// (form XObjects within form XObjects, annotations, a file specification's,
// any chain of references) nested deeper than kPDFMaxTreeDepth: copying
// them into another document, as every PDF mode does, follows them by
// recursion. The walk goes where the copy goes and no further: the copy of
// a page stops at the page tree and at any other page (a link's
// destination, an annotation's /P), so a document of many pages linked one
// to the next is as shallow as one of its pages. The page tree must have
// been checked first.
void PDFRefuseDeepObjects(QPDF& q);
// The same for the given pages alone (pages[0] is page 1), as a document
// read as far as them is checked: its attachments and its other pages are
// checked once the rest of it is read.
void PDFRefuseDeepObjects(const std::vector<QPDFObjectHandle>& pages);

}  // namespace folio::pdf
