// The PDF modes as the run's output: the run's TPDFOutput, with what each
// of its steps leaves in the log and in the row.
#include <cstdio>

#include "job/batchjob.h"
#include "job/jobtext.h"
#include "job/pdfoutput.h"
#include "job/runoutputs.h"

namespace folio::job {
namespace {

TPDFGroup GroupOf(const TOutputMode& mode) {
    if (mode.Group == ogMerge) return TPDFGroup::pgMerge;
    if (mode.Group == ogOneToOne) return TPDFGroup::pgOneToOne;
    return TPDFGroup::pgSingle;
}

}  // namespace

TPDFRunOutput::TPDFRunOutput(TBatchJob& job, TRunState& run, JobHost& host)
    : TRunOutput(job, run), fPDF(std::make_unique<TPDFOutput>(job, host, GroupOf(run.Mode))) {
    fPDF->SetDeferredFailure([this](const std::string& label, const std::string& reason, std::int32_t row,
                                    bool page) { DeferredFailure(label, reason, row, page); });
}

TPDFRunOutput::~TPDFRunOutput() = default;

// A page image written on a thread of its own, or in the merge mode a row's
// document joining the merge, may fail after its row ended: the merged PDF
// then holds fewer pages and that source stays.
void TPDFRunOutput::DeferredFailure(const std::string& label, const std::string& reason, std::int32_t row,
                                    bool page) {
    fJob.AddFailure("Error Saving " + label + Because(reason));
    if (row == fJob.currentprocessrow && !fRowEnded) {
        fRun.RowIncomplete = true;
        if (page) --fRun.RowWritten;
        return;
    }
    if (page) --fMergedPages;
    if (const auto doc = fRun.Documents.find(fJob.documentof(row)); doc != fRun.Documents.end())
        doc->second.Incomplete = true;
}

TTakenPage TPDFRunOutput::TakeUnloaded(TOutputPage& page) {
    if (!page.Numbered) return TTakenPage::tpNo;
    // PDF pages go to PDF output without being rasterised.
    if (fRun.SourceExt == ".pdf") return PDFPage(page) ? TTakenPage::tpDone : TTakenPage::tpLoadFailed;
    if (fRun.TIFFSource() && !fRun.Tiled && fPDF->TakesCodedPages() && CodedPage(page)) return TTakenPage::tpDone;
    return TTakenPage::tpNo;
}

// A page of a PDF row; false when it did not load.
bool TPDFRunOutput::PDFPage(TOutputPage& page) {
    const std::string folder = fJob.outputfolder(page.Row);
    fPDF->Target(fJob.outputpath(folder, fJob.outputfilename(page.Row, page.Pages)));
    std::string reason;
    const TPDFPageResult result = fPDF->PDFPage(page.Row, page.Pages, page.Index, fRun.Times, reason);
    fRun.Host->pump(fJob);
    if (result == TPDFPageResult::prLoadFailed) {
        fJob.AddFailure("Error Loading " + page.PageText + Because(reason));
        fRun.RowIncomplete = true;
        return false;
    }
    fRun.Vector = true;
    if (result == TPDFPageResult::prSaveFailed) {
        fJob.AddFailure("Error Saving " + fJob.thesinglefile + " (" + page.PageText + ")" + Because(reason));
        fRun.RowIncomplete = true;
    } else {
        fRun.PageWritten(fJob.thesinglefile, fJob.nowpage);
    }
    if (fPDF->Group() == TPDFGroup::pgSingle) fJob.currentpageno = 0;
    return true;
}

// A bilevel fax page of a TIFF row placed with its coded data; false when
// the page must be loaded instead.
bool TPDFRunOutput::CodedPage(TOutputPage& page) {
    const std::string folder = fJob.outputfolder(page.Row);
    const std::string target = fPDF->Target(fJob.outputpath(folder, fJob.outputfilename(page.Row, page.Pages)));
    std::string reason;
    const TPDFCodedPage coded = fPDF->CodedPage(page.Row, fRun.Source, fJob.nowpage - 1, fRun.Times, reason);
    if (coded == TPDFCodedPage::cpNotTaken) return false;
    if (coded == TPDFCodedPage::cpFailed) {
        fJob.AddLog("Error Saving " + target);
        if (!reason.empty()) std::fprintf(stderr, "%s: %s\n", target.c_str(), reason.c_str());
        fRun.RowIncomplete = true;
    } else {
        fRun.PageWritten(target, fJob.nowpage);
    }
    return true;
}

void TPDFRunOutput::BeginRow(std::int32_t row) {
    fRowEnded = false;
    fPDF->BeginRow(row);
}

std::string TPDFRunOutput::Claim(TOutputPage& page) { return fPDF->Target(fJob.outputpath(page.Folder, page.Name)); }

TOutputSave TPDFRunOutput::Save(TOutputPage& page) {
    TOutputSave saved;
    saved.Target = page.Claimed;
    const bool ok = fPDF->RasterPage(page.Workpic, page.Row, fRun.Times, saved.Reason,
                                     (saved.Target.empty() ? page.Name : saved.Target) + " (" + page.PageText + ")");
    if (fPDF->Group() == TPDFGroup::pgSingle) fJob.currentpageno = 0;
    saved.State = ok ? TSaveState::ssWritten : TSaveState::ssFailed;
    saved.TellsLeftOut = false;
    return saved;
}

void TPDFRunOutput::EndRow(std::int32_t row, const std::vector<std::string>& pages) {
    (void)pages;
    std::string reason;
    if (!fPDF->EndRow(row, fRun.Times, reason)) {
        fJob.AddFailure("Error Saving " + fJob.thesinglefile + " (" + fJob.Rows().Cell(row, Col_Filename) + ")" +
                        Because(reason));
        fRun.RowIncomplete = true;
    }
    if (fPDF->Group() == TPDFGroup::pgOneToOne) fJob.currentpageno = 0;
    // The merged file is written after the last row: until then no source
    // of it may go.
    if (fPDF->Group() == TPDFGroup::pgMerge) fMergedPages += fRun.RowWritten;
    fRowEnded = true;
}

std::string TPDFRunOutput::EndRun(bool finished) {
    // A stopped run or one ended by an error never merges its PDFs.
    if (!finished) return "the merged PDF was not written";
    std::string reason;
    const std::string merged = fPDF->MergedFile();
    if (!fPDF->EndRun(fRun.Times, reason)) {
        fJob.AddFailure("Error Saving " + merged + Because(reason));
        return FileNameOf(merged) + " was not saved";
    }
    // Sources go only when the merged PDF reads back with every page the
    // rows put into it.
    if (fPDF->Group() != TPDFGroup::pgMerge || !fJob.dodeleteall) return {};
    if (merged.empty() || !FileExists(merged) || !fJob.ownoutput(merged) || fPDF->MergedPages() != fMergedPages)
        return FileNameOf(merged) + " does not read back with its pages";
    return {};
}

bool TPDFRunOutput::MadeAtTheEnd() const { return fPDF->Group() == TPDFGroup::pgMerge; }

void TPDFRunOutput::SettleWrites() { fPDF->SettleWrites(); }

}  // namespace folio::job
