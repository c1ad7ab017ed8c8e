/*
 * Turns the bytes of a text file into UTF-8 and lines, and puts new contents in place of an
 * existing file. Reading runs from ReadTextFile, which limits what it takes in, to DecodeText,
 * which picks the encoding. Writing runs through WriteFileAside, which asks ReplaceProblem first,
 * fills a part file beside the target and commits it under the target's name once all bytes are
 * in. Nothing is kept between calls. Reading reports a failure through its error argument, writing
 * by throwing EShellError.
 */
#include "app/core/shelltext.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "image/buffer/iepartfile.h"
#include "image/buffer/ietext.h"

namespace folio::app {

// Takes one sequence at a time: the lead byte gives the length and the top bits, and each
// following byte adds six more. E2 82 AC starts with 2, becomes 0x82, then 0x20AC, the euro sign.
// Empty input is valid.
bool IsValidUtf8(std::string_view s) noexcept {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len;
        char32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            // C0 and C1 could only begin overlong forms of ASCII, so the range starts at C2 and
            // two-byte sequences need no check for them further down.
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut short by the end of the input is refused here, before s[i + k] could read
        // past it.
        if (n - i < len) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (t & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

namespace {

// Halving the size drops an odd last byte, so 2 * i + 1 stays inside the view. Units are put
// together by arithmetic, whatever the machine's own byte order: 41 00 read little-endian gives
// 0x0041, the letter A.
std::string FromUtf16(std::string_view bytes, bool bigEndian) {
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        const auto a = static_cast<unsigned char>(bytes[2 * i]);
        const auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
        units[i] = static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
    }
    return ie::IEUtf16ToUtf8(units);
}

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The process's file-creation mask, read without setting it: setting it to
// read it would, for that moment, let another thread (a run making its
// folders) create files open to everyone. Where it cannot be read, files
// stay the owner's.
mode_t ProcessUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (!StartsWith(line, "Umask:")) continue;
        char* end = nullptr;
        const unsigned long mask = std::strtoul(line.c_str() + 6, &end, 8);
        if (end != line.c_str() + 6 && mask <= 0777) return static_cast<mode_t>(mask);
    }
    return 077;
}

}  // namespace

// The marks are tested before plain UTF-8 because FF and FE never occur in UTF-8: marked UTF-16
// would otherwise end up read as Windows-1252.
std::string DecodeText(std::string_view bytes) {
    if (StartsWith(bytes, "\xEF\xBB\xBF")) {
        // A UTF-8 mark promises UTF-8; malformed bytes become U+FFFD.
        const std::string_view rest = bytes.substr(3);
        std::string out;
        std::size_t pos = 0;
        while (pos < rest.size()) ie::IEAppendUtf8(out, ie::IEDecodeUtf8(rest, pos));
        return out;
    }
    if (StartsWith(bytes, "\xFF\xFE")) return FromUtf16(bytes.substr(2), false);
    if (StartsWith(bytes, "\xFE\xFF")) return FromUtf16(bytes.substr(2), true);
    if (IsValidUtf8(bytes)) return std::string(bytes);
    return ie::IECp1252ToUtf8(bytes);
}

std::optional<std::string> ReadTextFile(const std::string& path, std::string& error) {
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before the check for
    // a regular file could refuse it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // Closes the descriptor on every way out, an exception from growing the string included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = path + ": not a regular file";
        return std::nullopt;
    }
    if (static_cast<std::uint64_t>(st.st_size) > kMaxTextFileBytes) {
        error = path + ": larger than 64 MiB";
        return std::nullopt;
    }
    std::string bytes;
    char buf[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buf, sizeof buf);
        if (got < 0) {
            if (errno == EINTR) continue;
            error = path + ": " + std::strerror(errno);
            return std::nullopt;
        }
        if (got == 0) break;
        // The size is checked again while reading, as a file can grow after fstat or report a size
        // of 0 and still have contents, as those under /proc do.
        if (bytes.size() + static_cast<std::size_t>(got) > kMaxTextFileBytes) {
            error = path + ": larger than 64 MiB";
            return std::nullopt;
        }
        bytes.append(buf, static_cast<std::size_t>(got));
    }
    return DecodeText(bytes);
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.emplace_back(text.substr(start, i - start));
        // CR LF is one line end: without this step "a\r\nb" would give an empty line between a and
        // b.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    // After a final line end start equals the size and nothing is added: "a\n" gives one line,
    // "a\n\n" gives two, the second empty.
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

std::string ReplaceProblem(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    // AT_EACCESS asks with the effective user and group, the ones a real write is judged by, where
    // the plain call would use the real ones.
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
        if (errno == EACCES || errno == EPERM) return path + " is read-only";
        if (errno == EROFS) return path + ": " + std::strerror(EROFS);
        // Other errors are no verdict on the permission, so they do not refuse the file.
        return {};
    }
    // Root passes every permission test; the file's own bits are still the
    // mark its owner put on it, and a rename would throw it away unseen.
    if (::geteuid() == 0 && (st.st_mode & 0222) == 0) return path + " is read-only";
    return {};
}

void WriteFileAside(const std::string& path, std::string_view bytes, mode_t mode) {
    // The write goes to a new file renamed over the old one, which the
    // folder's permission allows whatever the file's own says.
    if (const std::string problem = ReplaceProblem(path); !problem.empty()) throw EShellError(problem);
    ie::TIEPartFile part;
    // err holds the first failure from here on; each later step runs only while it is 0, and the
    // one throw at the end reports it.
    int err = part.Create(path);
    if (err == 0) {
        // A file with secrets stays 0600; a file replaced keeps its mode;
        // any other gets the usual mode.
        const mode_t mask = ProcessUmask();
        struct stat old {};
        const bool replacing = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
        // fchmod does not apply the umask, so it is taken off by hand: 0666 under 022 becomes
        // 0644. An existing 0640 file stays 0640 whatever the mask.
        const mode_t bits = mode == 0600 ? 0600 : replacing ? old.st_mode & 0777 : mode & ~mask;
        if (::fchmod(part.Fd(), bits) != 0) err = errno;
    }
    std::size_t done = 0;
    while (err == 0 && done < bytes.size()) {
        const ssize_t put = ::write(part.Fd(), bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        // A write may take only part of the bytes, so done moves on by what was taken. A result of
        // 0 sets no errno and would keep the loop going for ever, so it counts as EIO.
        if (put <= 0)
            err = put < 0 ? errno : EIO;
        else
            done += static_cast<std::size_t>(put);
    }
    if (err == 0) err = part.Commit(path, ie::TIECommit::Replace);
    if (err != 0) throw EShellError(path + ": " + std::strerror(err));
}

// Bytes compare unsigned, so those above 7F sort after ASCII. When one text begins the other, the
// shorter comes first: "ab" before "ABC". Texts differing only in case are less in neither
// direction, which lets a sort treat them as equal.
bool LessNoCase(std::string_view a, std::string_view b) noexcept {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto ca = static_cast<unsigned char>(a[i]);
        auto cb = static_cast<unsigned char>(b[i]);
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb - 'A' + 'a');
        if (ca != cb) return ca < cb;
    }
    return a.size() < b.size();
}

}  // namespace folio::app
