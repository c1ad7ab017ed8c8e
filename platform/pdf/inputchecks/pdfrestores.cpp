// Whether a page loses drawing to a Q with nothing to restore: the renderer
// stops reading a content stream at such a Q, so what the stream draws
// after it is not drawn, where other readers draw it. A Q at the end of a
// stream (as many makers write one too many) loses nothing.
#include <set>
#include <string>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "platform/pdf/inputchecks/pdfinputchecks.h"

namespace folio::pdf {

namespace {

// One content stream read operator by operator: true once it draws after
// a Q that had nothing to restore. The forms it draws are gathered for
// their own reading (each restores only what it saved itself).
class TRestoreReader final : public QPDFObjectHandle::ParserCallbacks {
public:
    TRestoreReader(QPDFObjectHandle resources, std::vector<QPDFObjectHandle>& forms)
        : fResources(resources), fForms(forms) {}
    void handleObject(QPDFObjectHandle obj, size_t, size_t) override {
        if (fLost) return;
        if (obj.isInlineImage()) {
            fLost = fFreed;
            return;
        }
        if (obj.isName()) fLastName = obj.getName();
        if (!obj.isOperator()) return;
        const std::string op = obj.getOperatorValue();
        if (op == "q") {
            ++fDepth;
        } else if (op == "Q") {
            if (fDepth == 0)
                fFreed = true;
            else
                --fDepth;
        } else if (Draws(op)) {
            if (fFreed) fLost = true;
            if (op == "Do") Form();
        }
    }
    void handleEOF() override {}
    bool Lost() const { return fLost; }

private:
    static bool Draws(const std::string& op) {
        static const std::set<std::string> kDrawing = {"S",  "s",  "f",  "F",  "f*", "B",  "B*", "b", "b*",
                                                       "sh", "Do", "Tj", "TJ", "'",  "\"", "BI", "EI"};
        return kDrawing.count(op) != 0;
    }
    void Form() {
        if (!fResources.isDictionary() || fLastName.empty()) return;
        QPDFObjectHandle xobjects = fResources.getKey("/XObject");
        if (!xobjects.isDictionary()) return;
        QPDFObjectHandle x = xobjects.getKey(fLastName);
        if (x.isStream() && x.getDict().getKey("/Subtype").isNameAndEquals("/Form")) fForms.push_back(x);
    }

    QPDFObjectHandle fResources;
    std::vector<QPDFObjectHandle>& fForms;
    std::string fLastName;
    long long fDepth = 0;
    bool fFreed = false, fLost = false;
};

}  // namespace

bool PDFPageDrawsPastFreeRestore(QPDFObjectHandle page) {
    QPDFPageObjectHelper helper(page);
    std::vector<QPDFObjectHandle> forms;
    {
        TRestoreReader reader(helper.getAttribute("/Resources", false), forms);
        helper.parseContents(&reader);
        if (reader.Lost()) return true;
    }
    // Each form once, as many as the page draws through its forms: a form
    // drawn many times restores alike each time.
    std::set<QPDFObjGen> read;
    while (!forms.empty()) {
        QPDFObjectHandle form = forms.back();
        forms.pop_back();
        if (form.isIndirect() && !read.insert(form.getObjGen()).second) continue;
        QPDFObjectHandle resources = form.getDict().getKey("/Resources");
        TRestoreReader reader(resources.isDictionary() ? resources : helper.getAttribute("/Resources", false), forms);
        form.parseAsContents(&reader);
        if (reader.Lost()) return true;
    }
    return false;
}

}  // namespace folio::pdf
