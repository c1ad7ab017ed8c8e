// A PAM/PNM reader and writer for tests, independent of the engine, so that
// engine output is judged by code that does not share its bugs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace folio::test {

struct PamImage {
    int width = 0;
    int height = 0;
    int depth = 0;          // samples per pixel
    unsigned maxval = 255;  // 1, 255 or 65535 (any 1..65535 is read)
    std::string tupltype;   // GRAYSCALE, RGB, RGB_ALPHA, BLACKANDWHITE, CMYK, ...
    // Samples row by row, pixel by pixel, channel by channel, in one of two
    // stores: `samples`, or `narrow` (one byte each, only for maxval <= 255).
    // Binary 8-bit files are read into `narrow`: page-sized files are tens of
    // megabytes, and widening every byte cost more than the work measured.
    // at() reads either store; the writable at() widens into `samples` first.
    std::vector<std::uint16_t> samples;
    std::vector<std::uint8_t> narrow;

    std::size_t index(int x, int y, int c) const {
        return (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) *
                   static_cast<std::size_t>(depth) +
               static_cast<std::size_t>(c);
    }
    bool isNarrow() const { return !narrow.empty(); }
    std::uint16_t at(int x, int y, int c) const { return narrow.empty() ? samples[index(x, y, c)] : narrow[index(x, y, c)]; }
    std::uint16_t& at(int x, int y, int c) {
        widen();
        return samples[index(x, y, c)];
    }
    // Moves the samples into `samples` (nothing to do when they are there).
    void widen();
    // Samples in either store compare by value.
    bool sameSamples(const PamImage& other) const;
};

// Reads P7 (PAM) and P1..P6 (PNM, ASCII and binary). Throws std::runtime_error.
PamImage ReadPam(const std::string& path);
PamImage ParsePam(const std::vector<std::uint8_t>& bytes);
PamImage ParsePam(std::vector<std::uint8_t>&& bytes);
// Page-sized files row by row, without holding the raster: a binary 8-bit
// file's rows read straight into the caller's buffers (header() has no
// samples; other files are for ReadPam), and a P7 file written the same way.
class PamRowReader {
public:
    explicit PamRowReader(const std::string& path);
    const PamImage& header() const { return fHeader; }
    // P5, P6 or P7 with samples of one byte.
    bool byteRows() const { return fByteRows; }
    std::size_t rowBytes() const;
    // The next row, width x depth bytes.
    void readRow(std::uint8_t* out);
    // The next row where it was read, valid until the next call.
    const std::uint8_t* nextRow();
    // Bytes of the header: where the raster starts in the file.
    std::size_t headerBytes() const { return fHeaderBytes; }

private:
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> fFile;
    std::vector<std::uint8_t> fBuffer;
    std::size_t fPos = 0;
    std::size_t fEnd = 0;
    std::size_t fHeaderBytes = 0;
    PamImage fHeader;
    bool fByteRows = false;
};

class PamRowWriter {
public:
    // Writes header's P7 header (its samples are not used).
    PamRowWriter(const std::string& path, const PamImage& header);
    void writeRow(const std::uint8_t* row, std::size_t bytes);
    // Room for the next row of `bytes`, filled by the caller before the
    // next call: rows made there are not copied once more.
    std::uint8_t* nextRow(std::size_t bytes);
    // Closes the file; throws when any write failed.
    void finish();

private:
    void flush();

    std::unique_ptr<std::FILE, int (*)(std::FILE*)> fFile;
    std::vector<std::uint8_t> fBuffer;
    std::size_t fUsed = 0;
    std::string fPath;
    bool fOk = false;
};

// The P7 header of img, up to and with its ENDHDR line.
std::string PamHeaderText(const PamImage& img);

// Writes P7.
void WritePam(const std::string& path, const PamImage& img);
std::vector<std::uint8_t> EncodePam(const PamImage& img);

}  // namespace folio::test
