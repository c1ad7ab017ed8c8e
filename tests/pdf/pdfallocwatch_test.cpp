// The render worker's allocation watch, in a program of its own linked as
// the worker is (allocwatch/): every path that allocates, the aligned ones,
// operator new and a library loaded at run time included, is heard when
// its block is refused under a limit on the process's data, in every build;
// an alignment refused as misuse is not.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// What the probe printed, and its exit status as the shell gives it.
std::string RunProbe(const std::string& path, int& status) {
    const std::string command = std::string("'") + FOLIO_PDF_ALLOCWATCH_PROBE + "' '" + path + "' 2>/dev/null";
    FILE* out = ::popen(command.c_str(), "r");
    if (out == nullptr) return "cannot run " + command;
    std::string said;
    char buf[256];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) said.append(buf, n);
    status = ::pclose(out);
    return said;
}

TEST(PdfAllocationWatch, EveryPathsRefusalIsHeardAndMisuseIsNot) {
    const struct {
        const char* path;
        const char* heard;
    } cases[] = {
        {"malloc", "refused\n"},
        {"calloc", "refused\n"},
        {"realloc", "refused\n"},
        {"memalign", "refused\n"},
        {"valloc", "refused\n"},
        {"pvalloc", "refused\n"},
        {"posix_memalign", "refused\n"},
        {"aligned_alloc", "refused\n"},
        {"new", "refused\n"},
        {"aligned new", "refused\n"},
        {"an aligned block of a loaded library", "refused\n"},
        {"posix_memalign of a bad alignment", "not refused\n"},
        {"aligned_alloc of a bad alignment", "not refused\n"},
        {"realloc to nothing", "not refused\n"},
    };
    for (const auto& c : cases) {
        int status = -1;
        EXPECT_EQ(RunProbe(c.path, status), c.heard) << c.path << " (status " << status << ")";
    }
}

}  // namespace
