// Sorting the list and saving it as a list file.
#include <algorithm>

#include "app/core/doclist.h"
#include "app/core/listfile.h"
#include "app/core/shelltext.h"
#include "job/jobtext.h"

namespace folio::app {

std::string leftpadzeros(std::string_view text, std::size_t width) {
    // A text already as long as width comes back whole, never cut; the test also keeps the
    // unsigned subtraction from wrapping round.
    return text.size() >= width ? std::string(text) : std::string(width - text.size(), '0') + std::string(text);
}

std::string padnumberruns(std::string_view text, std::size_t width) {
    // A text that parses as one integer is padded as it stands. Otherwise each digit run is padded
    // on its own: with width 8, "page2" becomes "page00000002" and "page10" becomes
    // "page00000010", so plain text comparison puts 2 before 10.
    if (job::ParseInt(text)) return leftpadzeros(text, width);
    std::string out, run;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            run += c;
            continue;
        }
        if (!run.empty()) out += leftpadzeros(run, width);
        run.clear();
        out += c;
    }
    // A run that ends the text has no later character to flush it.
    if (!run.empty()) out += leftpadzeros(run, width);
    return out;
}

void TDocumentList::sortfilelist(TSortMode mode) {
    const bool smart = mode == TSortMode::ascf || mode == TSortMode::descf;
    const bool up = mode == TSortMode::asc || mode == TSortMode::ascf;
    std::vector<std::pair<std::string, TRow>> records;
    records.reserve(fRows.size());
    for (TRow& r : fRows) {
        const std::string& name = r[static_cast<std::size_t>(job::Col_Filename)];
        // The key must be built before the row is moved on the next line, since name refers into
        // that row.
        std::string key = smart ? r[static_cast<std::size_t>(job::Col_filepath)] + padnumberruns(name, 8) : name;
        records.emplace_back(std::move(key), std::move(r));
    }
    // Rows with equal keys keep their order, in both directions.
    std::stable_sort(records.begin(), records.end(), [up](const auto& a, const auto& b) {
        // Descending swaps the arguments; negating the result would break the strict ordering
        // stable_sort requires.
        return up ? LessNoCase(a.first, b.first) : LessNoCase(b.first, a.first);
    });
    fRows.clear();
    for (auto& r : records) fRows.push_back(std::move(r.second));
    // AddFound reads this, so files found later come in the same direction, though among
    // themselves and by FoundSortKey.
    fFoundOrder = up ? 1 : -1;
}

void TDocumentList::savelisttocsv(const std::string& path, TPrompter* tell) const {
    std::string text;
    auto cell = [](const TRow& r, job::TColumn c) -> const std::string& { return r[static_cast<std::size_t>(c)]; };
    for (const TRow& r : fRows) {
        // Changed on a copy, so the row keeps its commas; addfilesfromlist turns ";" back into ","
        // on reading.
        std::string keywords = cell(r, job::Col_Keywords);
        std::replace(keywords.begin(), keywords.end(), ',', ';');
        // The cell order is fixed, because addfilesfromlist reads by position: name, range, title,
        // subject, keywords.
        text += FormatListCell(job::WithTrailingSlash(cell(r, job::Col_filepath)) + cell(r, job::Col_Filename));
        text += ',' + FormatListCell(cell(r, job::Col_pagerange));
        text += ',' + FormatListCell(cell(r, job::Col_Title));
        text += ',' + FormatListCell(cell(r, job::Col_Subject));
        text += ',' + FormatListCell(keywords);
        text += "\r\n";
    }
    WriteFileAside(path, EncodeUtf16LE(text), 0666);
    if (tell) tell->Message("List Saved to " + path);
}

}  // namespace folio::app
