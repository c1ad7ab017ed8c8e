// A deliberately small TIFF container reader and writer for tests: it knows
// nothing of pixels, only of directories and strips, so that codec tests can
// take strips out of files the reference tools wrote and wrap strips we
// encoded in files the reference tools can read. Independent of the engine.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace folio::test {

struct MiniTiffPage {
    // Tag number -> values (integer tags only; rationals as numerator,
    // denominator pairs). Strip offsets and byte counts are not kept here:
    // the strips themselves are.
    std::map<std::uint16_t, std::vector<std::uint64_t>> tags;
    std::vector<std::vector<std::uint8_t>> strips;  // strips or tiles, in order
    bool bigEndian = false;
    bool bigTiff = false;

    std::uint64_t tag(std::uint16_t t, std::uint64_t def = 0) const {
        auto it = tags.find(t);
        return it == tags.end() || it->second.empty() ? def : it->second[0];
    }
    std::uint32_t width() const { return static_cast<std::uint32_t>(tag(256)); }
    std::uint32_t height() const { return static_cast<std::uint32_t>(tag(257)); }
};

// Reads every page of a classic or BigTIFF file, either byte order.
// Throws std::runtime_error on anything it does not understand.
std::vector<MiniTiffPage> ReadMiniTiff(const std::string& path);

// Writes a classic little-endian TIFF with one directory per page. Strip
// offsets (273) and byte counts (279) are generated from page.strips;
// tags 322-325 (tiles) are honoured the same way when 322 is present.
void WriteMiniTiff(const std::string& path, const std::vector<MiniTiffPage>& pages);

std::vector<std::uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace folio::test
