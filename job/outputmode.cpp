#include "job/outputmode.h"

#include <array>

#include "job/jobsettingstable.h"

namespace folio::job {
namespace {

struct TNamedMode {
    std::string_view Text;
    TOutputMode Mode;
};

constexpr std::array<TNamedMode, 13> kNamedModes = {{
    {kModeMergeTIFF, {ogMerge, ofTIFF, false}},
    {kModeOneToOneTIFF, {ogOneToOne, ofTIFF, true}},
    {kModeOneFileTIFF, {ogOneToOne, ofTIFF, false}},
    {kModeSingleTIFF, {ogSinglePages, ofTIFF, true}},
    {kModeMergePDF, {ogMerge, ofPDF, false}},
    {kModeOneToOnePDF, {ogOneToOne, ofPDF, true}},
    {kModeOneFilePDF, {ogOneToOne, ofPDF, false}},
    {kModeSinglePDF, {ogSinglePages, ofPDF, true}},
    {kModeSingleJPEG, {ogSinglePages, ofJPEG, true}},
    {kModeSinglePNG, {ogSinglePages, ofPNG, true}},
    {kModeSingleBMP, {ogSinglePages, ofBMP, true}},
    {kModeSingleJPEG2000, {ogSinglePages, ofJPEG2000, true}},
    {kModeText, {ogText, ofText, true}},
}};

struct TNamedChoice {
    std::string_view Text;
    TPageChoice Choice;
};

constexpr std::array<TNamedChoice, 7> kNamedChoices = {{
    {"None", pcNone},
    {"All Pages", pcAll},
    {"First Page", pcFirst},
    {"Last Page", pcLast},
    {"Odd Pages", pcOdd},
    {"Even Pages", pcEven},
    {"Odd Pages Except First Page", pcOddExceptFirst},
}};

}  // namespace

TOutputMode OutputModeOf(std::string_view text) {
    for (const TNamedMode& m : kNamedModes)
        if (m.Text == text) return m.Mode;
    return {};
}

TPageChoice PageChoiceOf(std::string_view text) {
    for (const TNamedChoice& c : kNamedChoices)
        if (c.Text == text) return c.Choice;
    return pcNone;
}

bool PageChosen(TPageChoice choice, std::int64_t p, std::int64_t last) {
    switch (choice) {
        case pcAll: return true;
        case pcFirst: return p == 1;
        case pcLast: return p == last;
        case pcOdd: return p % 2 != 0;
        case pcEven: return p % 2 == 0;
        case pcOddExceptFirst: return p % 2 != 0 && p > 1;
        case pcNone: break;
    }
    return false;
}

}  // namespace folio::job
