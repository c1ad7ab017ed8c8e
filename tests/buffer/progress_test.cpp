/*
 * Covers the small services around image operations: progress events with a stop request,
 * translated messages, a diagnostic log, orientation handling and soft shadow settings. Progress
 * runs through a record that holds a callback and a pointer to the caller's stop flag, so the
 * caller and the running operation meet in that flag. The message language and the log file are
 * program-wide state, which the tests put back when they finish. The orientation results are
 * checked against a separate model built on small number grids.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <vector>

#include "image/buffer/ieprogress.h"
#include "image/buffer/iesettings.h"

namespace fs = std::filesystem;
using namespace ie;

// ---- progress -------------------------------------------------------------

namespace {
// An operation of `steps` steps in the way codecs run them.
int RunSteps(TProgressRec& rec, int steps) {
    rec.per1 = 100.0 / steps;
    rec.val = 0;
    int done = 0;
    for (int i = 0; i < steps; ++i) {
        // Counted before the flag is looked at, so a run stopped at its first step still returns
        // 1.
        ++done;
        rec.Step();
        if (rec.IsAborting()) break;
    }
    return done;
}
}  // namespace

TEST(Progress, EventsCarrySenderAndWholePercent) {
    bool abort = false;
    std::vector<int> seen;
    int sender = 0;
    TProgressRec rec;
    IEMakeProgressRec(
        rec, &sender,
        [&](void* s, std::int32_t per) {
            EXPECT_EQ(s, &sender);
            seen.push_back(per);
        },
        &abort);
    EXPECT_EQ(RunSteps(rec, 3), 3);
    // Steps of 33.33 reach 33.33, 66.67 and 100, and the fraction is cut rather than rounded. The
    // outer parentheses keep the macro from splitting its arguments at the commas in the braces.
    EXPECT_EQ(seen, (std::vector<int>{33, 66, 100}));

    abort = true;  // the caller's stop request
    // The flag is read after a step has run, so a request made beforehand still lets one step
    // through.
    EXPECT_EQ(RunSteps(rec, 10), 1);
}

TEST(Progress, EmptyRecordsResetOnlyAGivenFlag) {
    TProgressRec rec;
    IEMakeProgressRec(rec, &rec, [](void*, std::int32_t) {}, nullptr);
    // Asks for the flag to be reset although there is none, which must be harmless.
    IEMakeEmptyProgressRec(rec, nullptr, true);
    EXPECT_FALSE(rec.fOnProgress);
    EXPECT_EQ(rec.Sender, nullptr);
    EXPECT_FALSE(rec.IsAborting());
    rec.Abort();  // no flag: nothing to set, no crash

    bool flag = true;
    // With false as the last argument the record takes over a flag that is already set, so it
    // reports aborting at once.
    IEMakeEmptyProgressRec(rec, &flag, false);
    EXPECT_TRUE(rec.IsAborting());
    IEMakeEmptyProgressRec(rec, &flag, true);
    EXPECT_FALSE(flag);
    rec.Abort();
    EXPECT_TRUE(flag);
}

// ---- messages ---------------------------------------------------------------

TEST(Messages, FollowTheCurrentLanguage) {
    auto& s = IEGlobalSettings();
    // The settings object is shared with other tests in the same process, so the language is
    // restored at the end.
    const TMsgLanguage saved = s.MsgLanguage();
    s.SetMsgLanguage(msEnglish);
    EXPECT_EQ(IEMsg(IEMsg_ResizeImage), "Resize image");
    EXPECT_EQ(IEMsg(IEMsg_FlipVertical), "Flip vertical");
    s.SetMsgLanguage(msGerman);
    EXPECT_EQ(IEMsg(IEMsg_Image), "Bild");
    s.SetMsgLanguage(msJapanese);  // no texts of its own
    EXPECT_EQ(IEMsg(IEMsg_Mask), "Mask");
    for (int w = 0; w < static_cast<int>(IEMsg_Count_); ++w) {
        for (TMsgLanguage l : {msEnglish, msGerman, msFrench}) {
            s.SetMsgLanguage(l);
            EXPECT_FALSE(IEMsg(static_cast<TMsgLanguageWords>(w)).empty()) << w;
        }
    }
    // The count is one past the last message, so asking for it must not read beyond the texts.
    EXPECT_EQ(IEMsg(IEMsg_Count_), "");
    s.SetMsgLanguage(saved);
}

// ---- diagnostic log -------------------------------------------------------

TEST(PrintLog, AppendsStampedLinesOnlyWhenNamed) {
    // The process id keeps test programs running at the same time from writing to one file.
    const fs::path log = fs::temp_directory_path() / ("ielog-" + std::to_string(::getpid()) + ".txt");
    // The log is appended to, so lines left by an earlier run would upset the count below.
    fs::remove(log);
    IESetPrintLogFile("");
    EXPECT_NO_THROW(IEPrintLogWrite("nothing"));
    IESetPrintLogFile(log.string());
    IEPrintLogWrite("first");
    IEPrintLogWrite("second");
    IESetPrintLogFile("");
    IEPrintLogWrite("not written");
    std::ifstream f(log);
    std::string a, b, c;
    std::getline(f, a), std::getline(f, b);
    // A third line would mean that the write made after the name was changed still reached this
    // file.
    EXPECT_FALSE(std::getline(f, c));
    const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d : (first|second))");
    EXPECT_TRUE(std::regex_match(a, line)) << a;
    EXPECT_TRUE(std::regex_match(b, line)) << b;
    EXPECT_TRUE(b.ends_with("second"));
    fs::remove(log);
    // The folder cannot be opened for writing, and a log failure must not disturb the caller.
    IESetPrintLogFile("/nonexistent-folder/x.log");
    EXPECT_NO_THROW(IEPrintLogWrite("lost"));
    IESetPrintLogFile("");
}

// ---- orientation ----------------------------------------------------------

namespace {

using Grid = std::vector<std::vector<int>>;  // [row][column]

// Models one step on a copy of the grid, which needs at least one row. Rotations build a new grid
// with height and width exchanged.
Grid Apply(Grid g, TIEOrientationOp op) {
    const size_t h = g.size(), w = g[0].size();
    Grid out;
    switch (op) {
        case ieoFlipHorizontal:
            for (auto& r : g) std::reverse(r.begin(), r.end());
            return g;
        case ieoFlipVertical: std::reverse(g.begin(), g.end()); return g;
        case ieoRotate90:  // counter-clockwise: the right column becomes the top row
            out.assign(w, std::vector<int>(h));
            // In the 3 by 4 grid used below, value 4 at row 0, column 3 lands at row 0, column 0.
            for (size_t y = 0; y < h; ++y)
                for (size_t x = 0; x < w; ++x) out[w - 1 - x][y] = g[y][x];
            return out;
        case ieoRotateMinus90:  // clockwise: the left column becomes the top row
            out.assign(w, std::vector<int>(h));
            // Value 9 at row 2, column 0 lands at row 0, column 0, because h - 1 - 2 is 0.
            for (size_t y = 0; y < h; ++y)
                for (size_t x = 0; x < w; ++x) out[x][h - 1 - y] = g[y][x];
            return out;
    }
    return g;
}

// The upright image by the tag's own definition: where stored row 0 and
// stored column 0 appear ("row 0 at the visual top/bottom/left/right,
// column 0 at the visual left/right/top/bottom").
Grid Upright(const Grid& s, int orientation) {
    enum Side { T, B, L, R };
    // Indexed directly by the orientation value, 1 to 8; slot 0 merely repeats the entry for 1.
    static const Side rowSide[9] = {T, T, T, B, B, L, R, R, L};
    static const Side colSide[9] = {L, L, R, R, L, T, T, B, B};
    const int h = int(s.size()), w = int(s[0].size());
    const Side rs = rowSide[orientation], cs = colSide[orientation];
    // When stored rows end up as visual columns, the result has the stored height as its width.
    const bool swap = rs == L || rs == R;
    const int dw = swap ? h : w, dh = swap ? w : h;
    Grid d(static_cast<size_t>(dh), std::vector<int>(static_cast<size_t>(dw)));
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            int dx, dy;
            if (!swap) {
                dy = rs == T ? r : dh - 1 - r;
                dx = cs == L ? c : dw - 1 - c;
            } else {
                // For orientation 6, row 0 belongs at the right and column 0 at the top. The
                // stored corner (0, 0) of a 3 by 4 grid then goes to dx = 3 - 1 - 0 = 2 and dy =
                // 0, the top right.
                dx = rs == L ? r : dw - 1 - r;
                dy = cs == T ? c : dh - 1 - c;
            }
            d[size_t(dy)][size_t(dx)] = s[size_t(r)][size_t(c)];
        }
    return d;
}

}  // namespace

TEST(Orientation, EveryValueGivesTheUprightImage) {
    Grid stored = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    for (int o = 1; o <= 8; ++o) {
        Grid g = stored;
        // Each step works on the result of the one before, so the order in which the steps are
        // delivered matters.
        IEApplyOrientationSteps(o, [&](TIEOrientationOp op) { g = Apply(g, op); });
        const Grid want = Upright(stored, o);
        EXPECT_EQ(g, want) << "orientation " << o;
        std::int32_t ow, oh;
        IEOrientedSize(o, 4, 3, ow, oh);
        EXPECT_EQ(ow, int(want[0].size()));
        EXPECT_EQ(oh, int(want.size()));
        for (int y = 0; y < oh; ++y)
            for (int x = 0; x < ow; ++x) {
                std::int32_t sx, sy;
                // Runs the other way from the steps: it takes a position in the upright image and
                // finds the stored pixel to read.
                IEOrientationSourcePixel(o, 4, 3, x, y, sx, sy);
                EXPECT_EQ(stored[size_t(sy)][size_t(sx)], want[size_t(y)][size_t(x)]) << o;
            }
    }
    // 1 is already upright, and values outside 1 to 8 are treated the same way, with no steps.
    for (int o : {0, 1, 9, -3}) EXPECT_EQ(IEOrientationPlan(o).count, 0) << o;
    std::int32_t w, h;
    IEOrientedSize(6, 100, 50, w, h);
    EXPECT_EQ(w, 50);
    EXPECT_EQ(h, 100);
}

TEST(SoftShadow, DefaultsAndAssign) {
    TIEVSoftShadow a;
    EXPECT_FALSE(a.Enabled);
    EXPECT_EQ(a.Radius, 3.0);
    EXPECT_EQ(a.OffsetX, 3);
    EXPECT_EQ(a.Intensity, 100);
    EXPECT_EQ(a.ShadowColor, (TRGB{0, 0, 0}));
    TIEVSoftShadow b;
    // Enabled, Radius and ShadowColor differ from the defaults checked above, so an Assign that
    // skipped one of them would show.
    b.Enabled = true, b.Radius = 5.5, b.OffsetX = -2, b.OffsetY = 7, b.Intensity = 40, b.ShadowColor = CreateRGB(1, 2, 3);
    a.Assign(b);
    EXPECT_TRUE(a.Enabled);
    EXPECT_EQ(a.Radius, 5.5);
    EXPECT_EQ(a.OffsetY, 7);
    EXPECT_EQ(a.ShadowColor, CreateRGB(1, 2, 3));
}
