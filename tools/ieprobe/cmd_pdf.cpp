// ieprobe pdf SCRIPT: runs PDF-layer calls on one TVendorPDF. One call per
// line, its name and arguments separated by tabs; "$N" stands for the result
// of call N (from 1); lines starting with "#" and empty lines are skipped.
// Prints {"call":NAME,"result":VALUE} per call (true when the call has no
// value); the first failure prints {"call":NAME,"error":REASON} and exits 1.
#include <charconv>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/pdf/vendorpdf.h"
#include "tools/ieprobe/ieprobe.h"
#include "tools/ieprobe/probejson.h"

namespace {

using folio::pdf::TVendorPDF;
using folio::probe::JsonString;
using Args = std::vector<std::string>;

// Interprets a script against one TVendorPDF that lives for the whole run, so the state left by
// one call is what the next call works on. RunScript splits a line, swaps in earlier results,
// finds the entry in the table from Calls, checks the argument count and runs it. The entries
// convert text with Int or Num and wrap what comes back with Of, giving one form to print and one
// to reuse. Success is judged by Failed after the call, not by the value returned, and the first
// failure ends the run.
struct Result {
    std::string json;  // the value as JSON
    std::string text;  // the value as "$N" substitutes it
};

// The whole text has to be a number: "12x" is refused because parsing stops at the x, and so are
// empty text, a leading space or plus sign, and values too large for int. The UsageError leaves
// RunScript at once, so no JSON line is printed for that call.
int Int(const std::string& s) {
    int v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) throw folio::probe::UsageError{"not an integer: " + s};
    return v;
}

// Same strictness as Int. The decimal sign is a point whatever the locale, and forms such as 1e3
// are accepted.
double Num(const std::string& s) {
    double v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) throw folio::probe::UsageError{"not a number: " + s};
    return v;
}

// The value itself is ignored. Failure is told by Failed in RunScript, so a bool result says no
// more than that the call went through.
Result Of(bool) { return {"true", "true"}; }
Result Of(int v) { return {std::to_string(v), std::to_string(v)}; }
// The shortest exact form is used, so a width passed on through "$N" reaches Num as the very same
// double. It needs at most 24 characters, well within the buffer.
Result Of(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, r.ptr);
    return {s, s};
}
// The JSON form is quoted and escaped, while the reused form stays raw, so a later call gets the
// plain text without quotes.
Result Of(const std::string& v) { return {JsonString(v), v}; }

// RunScript compares the argument count with arity before calling run, and the lambdas rely on
// that: they index the arguments without checking.
struct Call {
    // Counts the arguments after the call name.
    std::size_t arity;
    std::function<Result(TVendorPDF&, const Args&)> run;
};

// The table is built on the first call and shared afterwards. Names must match exactly, including
// case, and there are no optional arguments. When adding an entry, set the arity to the highest
// index used plus one: DrawText reads a[0] to a[2], so its arity is 3. A lower number would let
// the lambda read past the end.
const std::map<std::string, Call>& Calls() {
    using P = TVendorPDF&;
    using A = const Args&;
    static const std::map<std::string, Call> calls = {
        {"LoadFromFile", {2, [](P p, A a) { return Of(p.LoadFromFile(a[0], a[1])); }}},
        {"NewDocument", {0, [](P p, A) { return Of(p.NewDocument()); }}},
        {"SelectDocument", {1, [](P p, A a) { return Of(p.SelectDocument(Int(a[0]))); }}},
        {"SaveToFile", {1, [](P p, A a) { return Of(p.SaveToFile(a[0])); }}},
        {"PageCount", {0, [](P p, A) { return Of(p.PageCount()); }}},
        {"SelectPage", {1, [](P p, A a) { return Of(p.SelectPage(Int(a[0]))); }}},
        {"NewPage", {0, [](P p, A) { return Of(p.NewPage()); }}},
        {"SelectedPage", {0, [](P p, A) { return Of(p.SelectedPage()); }}},
        {"SelectedDocument", {0, [](P p, A) { return Of(p.SelectedDocument()); }}},
        {"DeletePages", {2, [](P p, A a) { return Of(p.DeletePages(Int(a[0]), Int(a[1]))); }}},
        {"ExtractPageRanges", {1, [](P p, A a) { return Of(p.ExtractPageRanges(a[0])); }}},
        {"RotatePage", {1, [](P p, A a) { return Of(p.RotatePage(Int(a[0]))); }}},
        {"SetPageSize", {1, [](P p, A a) { return Of(p.SetPageSize(a[0])); }}},
        {"SetPageDimensions", {2, [](P p, A a) { return Of(p.SetPageDimensions(Num(a[0]), Num(a[1]))); }}},
        {"PageWidth", {0, [](P p, A) { return Of(p.PageWidth()); }}},
        {"PageHeight", {0, [](P p, A) { return Of(p.PageHeight()); }}},
        {"SetOrigin", {1, [](P p, A a) { return Of(p.SetOrigin(Int(a[0]))); }}},
        {"SetTempPath", {1, [](P p, A a) { return Of(p.SetTempPath(a[0])); }}},
        {"SetTempFile", {1, [](P p, A a) { return Of(p.SetTempFile(a[0])); }}},
        {"CapturePage", {1, [](P p, A a) { return Of(p.CapturePage(Int(a[0]))); }}},
        {"DrawCapturedPage",
         {5, [](P p, A a) { return Of(p.DrawCapturedPage(Int(a[0]), Num(a[1]), Num(a[2]), Num(a[3]), Num(a[4]))); }}},
        {"AddImageFromFile", {2, [](P p, A a) { return Of(p.AddImageFromFile(a[0], Int(a[1]))); }}},
        {"SelectImage", {1, [](P p, A a) { return Of(p.SelectImage(Int(a[0]))); }}},
        {"ImageWidth", {0, [](P p, A) { return Of(p.ImageWidth()); }}},
        {"ImageHeight", {0, [](P p, A) { return Of(p.ImageHeight()); }}},
        {"FitImage",
         {7,
          [](P p, A a) {
              // The first four arguments may have fractions, the last three may not: 1.5 is
              // accepted as the first but refused as the fifth.
              return Of(p.FitImage(Num(a[0]), Num(a[1]), Num(a[2]), Num(a[3]), Int(a[4]), Int(a[5]), Int(a[6])));
          }}},
        {"DrawImage", {4, [](P p, A a) { return Of(p.DrawImage(Num(a[0]), Num(a[1]), Num(a[2]), Num(a[3]))); }}},
        {"ReleaseImage", {1, [](P p, A a) { return Of(p.ReleaseImage(Int(a[0]))); }}},
        {"SetTransparency", {1, [](P p, A a) { return Of(p.SetTransparency(Int(a[0]))); }}},
        {"AddTrueTypeFont", {2, [](P p, A a) { return Of(p.AddTrueTypeFont(a[0], Int(a[1]))); }}},
        {"SelectFont", {1, [](P p, A a) { return Of(p.SelectFont(Int(a[0]))); }}},
        {"SetTextSize", {1, [](P p, A a) { return Of(p.SetTextSize(Num(a[0]))); }}},
        {"SetFontFlags",
         {8,
          [](P p, A a) {
              return Of(p.SetFontFlags(Int(a[0]), Int(a[1]), Int(a[2]), Int(a[3]), Int(a[4]), Int(a[5]), Int(a[6]),
                                       Int(a[7])));
          }}},
        {"SetTextAlign", {1, [](P p, A a) { return Of(p.SetTextAlign(Int(a[0]))); }}},
        {"GetTextWidth", {1, [](P p, A a) { return Of(p.GetTextWidth(a[0])); }}},
        {"GetTextHeight", {0, [](P p, A) { return Of(p.GetTextHeight()); }}},
        {"DrawText", {3, [](P p, A a) { return Of(p.DrawText(Num(a[0]), Num(a[1]), a[2])); }}},
        {"DrawRotatedText",
         {4, [](P p, A a) { return Of(p.DrawRotatedText(Num(a[0]), Num(a[1]), Num(a[2]), a[3])); }}},
        {"FormFieldCount", {0, [](P p, A) { return Of(p.FormFieldCount()); }}},
        {"UpdateAndFlattenFormField", {1, [](P p, A a) { return Of(p.UpdateAndFlattenFormField(Int(a[0]))); }}},
        {"RenderPageToFile",
         {4, [](P p, A a) { return Of(p.RenderPageToFile(Int(a[0]), Int(a[1]), Int(a[2]), a[3])); }}},
        {"GetPageText", {1, [](P p, A a) { return Of(p.GetPageText(Int(a[0]))); }}},
        {"StreamDamage", {0, [](P p, A) { return Of(p.StreamDamage()); }}},
        {"SetRenderPixelLimit",
         {1,
          [](P p, A a) {
              // Read as a double so that limits beyond the range of int, such as 5000000000, can
              // be given; a fraction is cut off. The setter's result is not used, so true is
              // reported by hand.
              p.SetRenderPixelLimit(static_cast<std::int64_t>(Num(a[0])));
              return Of(true);
          }}},
        {"SetRenderTimeLimit",
         {1,
          [](P p, A a) {
              // Stays a double, so a fraction such as 0.5 is kept.
              p.SetRenderTimeLimit(Num(a[0]));
              return Of(true);
          }}},
        {"CompressImages", {1, [](P p, A a) { return Of(p.CompressImages(Int(a[0]))); }}},
        {"CompressContent", {0, [](P p, A) { return Of(p.CompressContent()); }}},
        {"CompressPage", {0, [](P p, A) { return Of(p.CompressPage()); }}},
        {"SetInformation", {2, [](P p, A a) { return Of(p.SetInformation(Int(a[0]), a[1])); }}},
        {"EncodePermissions",
         {8,
          [](P p, A a) {
              // The cast decides which Of is chosen; an unsigned or wider integer would match the
              // bool, int and double versions equally well and not compile. A value with the top
              // bit set prints as a negative number, which Int can still read back when "$N"
              // passes it on.
              return Of(static_cast<int>(p.EncodePermissions(Int(a[0]), Int(a[1]), Int(a[2]), Int(a[3]), Int(a[4]),
                                                             Int(a[5]), Int(a[6]), Int(a[7]))));
          }}},
        {"Encrypt", {4, [](P p, A a) { return Of(p.Encrypt(a[0], a[1], Int(a[2]), Int(a[3]))); }}},
        {"EncryptFile",
         {6, [](P p, A a) { return Of(p.EncryptFile(a[0], a[1], a[2], a[3], Int(a[4]), Int(a[5]))); }}},
        {"AddToFileList", {2, [](P p, A a) { return Of(p.AddToFileList(a[0], a[1])); }}},
        {"FileListCount", {1, [](P p, A a) { return Of(p.FileListCount(a[0])); }}},
        {"ClearFileList", {1, [](P p, A a) { return Of(p.ClearFileList(a[0])); }}},
        {"MergeFileListFast", {2, [](P p, A a) { return Of(p.MergeFileListFast(a[0], a[1])); }}},
        {"DAOpenFile", {2, [](P p, A a) { return Of(p.DAOpenFile(a[0], a[1])); }}},
        {"DAGetPageCount", {1, [](P p, A a) { return Of(p.DAGetPageCount(Int(a[0]))); }}},
        {"DAGetInformation", {2, [](P p, A a) { return Of(p.DAGetInformation(Int(a[0]), a[1])); }}},
        {"EncryptionAlgorithm", {0, [](P p, A) { return Of(p.EncryptionAlgorithm()); }}},
        {"DAFindPage", {2, [](P p, A a) { return Of(p.DAFindPage(Int(a[0]), Int(a[1]))); }}},
        {"DARenderPageToFile",
         {5, [](P p, A a) { return Of(p.DARenderPageToFile(Int(a[0]), Int(a[1]), Int(a[2]), Int(a[3]), a[4])); }}},
        {"DACloseFile", {1, [](P p, A a) { return Of(p.DACloseFile(Int(a[0]))); }}},
    };
    return calls;
}

// Keeps empty fields, so an empty argument can be written as two tabs in a row or a tab at the
// end: LoadFromFile, tab, x.pdf, tab gives two arguments, the second empty. The result has at
// least one element, even for an empty line, which lets RunScript take parts[0] without a check.
Args SplitTabs(const std::string& line) {
    Args out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        // For "ab", tab, "c" the first pass finds the tab at 2, takes two characters and moves
        // start to 3; the second finds no tab and takes the rest.
        out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return out;
        // After a tab at the end of the line, start equals the length, where substr is still
        // allowed and returns an empty string.
        start = tab + 1;
    }
}

// Returns 0 when the script ends and 1 when a call fails. Mistakes in the script itself are thrown
// as UsageError, after the results of earlier calls have been printed.
int RunScript(std::istream& in, const std::string& scriptName) {
    TVendorPDF pdf;
    // Holds one entry per successful call. Comments and blank lines add nothing, so "$2" means the
    // second call, not the second line; lineNo counts lines of every kind and serves the messages.
    std::vector<std::string> results;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        // Drops the carriage return of Windows line endings before the empty test. Otherwise a
        // blank line would count as a call, and the last argument of a line would carry a stray
        // character.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        Args parts = SplitTabs(line);
        const std::string name = parts[0];
        Args args(parts.begin() + 1, parts.end());
        for (std::string& a : args) {
            // Substitution works on whole arguments only. A lone "$" or text such as "$5.00" does
            // not parse as a reference to its end and is passed on as written.
            if (a.size() < 2 || a[0] != '$') continue;
            int n = 0;
            auto r = std::from_chars(a.data() + 1, a.data() + a.size(), n);
            if (r.ec != std::errc() || r.ptr != a.data() + a.size()) continue;
            // Refuses "$0", negative numbers and results that do not exist yet: after two calls,
            // "$3" is an error, so a call cannot refer to itself or to a later one.
            if (n < 1 || n > static_cast<int>(results.size()))
                throw folio::probe::UsageError{scriptName + " line " + std::to_string(lineNo) + ": no result " + a};
            // Numbering starts at 1 and the vector at 0. The inserted text is not scanned again,
            // so a result that happens to begin with "$" stays as it is.
            a = results[static_cast<std::size_t>(n - 1)];
        }
        auto it = Calls().find(name);
        if (it == Calls().end())
            throw folio::probe::UsageError{scriptName + " line " + std::to_string(lineNo) + ": unknown call " + name};
        // Checked after substitution, which replaces arguments one for one and so cannot change
        // their number.
        if (args.size() != it->second.arity)
            throw folio::probe::UsageError{scriptName + " line " + std::to_string(lineNo) + ": " + name + " takes " +
                                           std::to_string(it->second.arity) + " arguments"};
        const Result r = it->second.run(pdf, args);
        // Tested before the result is printed or stored, because the value a failed call returned
        // is dropped.
        if (pdf.Failed()) {
            std::printf("{\"call\":%s,\"error\":%s}\n", JsonString(name).c_str(), JsonString(pdf.LastError()).c_str());
            // Pushes the JSON line out before the message goes to stderr, so the two keep their
            // order when both streams end up in the same place.
            std::fflush(stdout);
            std::fprintf(stderr, "ieprobe pdf: %s line %d: %s\n", scriptName.c_str(), lineNo, pdf.LastError().c_str());
            return 1;
        }
        std::printf("{\"call\":%s,\"result\":%s}\n", JsonString(name).c_str(), r.json.c_str());
        // Reached only after success, which keeps the position in the vector in step with the call
        // number.
        results.push_back(r.text);
    }
    return 0;
}

folio::probe::Register reg("pdf", "SCRIPT (- for standard input)", [](const folio::probe::Args& args) {
    if (args.size() != 1) throw folio::probe::UsageError{"needs SCRIPT"};
    // The dash also stands in for the script name in error messages.
    if (args[0] == "-") return RunScript(std::cin, "-");
    std::ifstream in(args[0]);
    // A script that cannot be opened is reported as a runtime error, not as wrong usage.
    if (!in) throw std::runtime_error("cannot open " + args[0]);
    return RunScript(in, args[0]);
});

}  // namespace
