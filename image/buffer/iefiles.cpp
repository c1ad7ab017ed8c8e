/*
 * Makes temporary names, removes work files without waiting for the disk, finds modules and reads
 * their version, and turns numbers and text into each other independently of the C locale. Removal
 * opens large files, passes their descriptors to a helper process, unlinks the names and closes
 * its own handles; the helper's input pipe then decides when the blocks are freed. Those pipe
 * ends, kept under a mutex until IELetGoHeldFiles, are the one state shared between calls here.
 * Version lookup runs from a module path through the ELF header and section table to a note.
 * Lower-casing underlies the extension, mask and URL tests.
 */
#include "image/buffer/iefiles.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include "image/buffer/iesettings.h"
#include "image/buffer/iestream.h"
#include "image/buffer/ietext.h"
#include "platform/text/ieownfiles.h"

namespace ie {

// ---- temporary names and existence ---------------------------------------

namespace {

// 0 .. 2,147,483,646 from the kernel's generator: names in a shared folder
// must not be guessable from the process id or the time.
std::uint32_t TempNameNumber() {
    std::uint32_t v = 0;
    // An interrupted or short draw is thrown away and repeated, so v is used only when all four
    // bytes were filled.
    while (::getrandom(&v, sizeof v, 0) != static_cast<ssize_t>(sizeof v)) {
    }
    // The result stays below 2^31, so the first of the eight hex digits made from it lies between
    // 0 and 7.
    return v % 2147483647u;
}

char AsciiLower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

}  // namespace

// Only an absolute TMPDIR counts: an unset, empty or relative one gives /tmp, so the folder never
// depends on the working folder. The test of the first character also guarantees that back() has a
// character to look at.
std::string IEGetSystemTempPath() {
    const char* t = std::getenv("TMPDIR");
    std::string p = t && *t == '/' ? t : "/tmp";
    if (p.back() != '/') p += '/';
    return p;
}

std::string IETempFolder() {
    std::string dir = IEGlobalSettings().DefTempPath();
    return dir.empty() ? IEGetSystemTempPath() : dir;
}

std::int64_t IETempFolderFreeBytes() {
    struct statvfs st {};
    if (::statvfs(IETempFolder().c_str(), &st) != 0) return -1;
    // The block count and fragment size are multiplied in 128 bits, since a 64-bit product could
    // wrap on a huge file system; the result is then capped at INT64_MAX. f_bavail leaves out
    // blocks reserved for privileged users.
    const unsigned __int128 bytes = static_cast<unsigned __int128>(st.f_bavail) * st.f_frsize;
    return bytes > static_cast<unsigned __int128>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(bytes);
}

// The name is known to be free only at the moment of the test, and creating the file is left to
// the caller. A given path is joined as it stands: "/x/" with the defaults gives
// "/x/~ietemp-000000FF.tmp" for the number 255.
std::string IEMakeTempFileName(std::string_view prefix, std::string_view path, std::string_view extension) {
    const std::string dir = path.empty() ? IETempFolder() : std::string(path);
    const std::string pre = prefix.empty() ? std::string("~ietemp") : std::string(prefix);
    const std::string ext = extension.empty() ? std::string(".tmp") : std::string(extension);
    for (;;) {
        char hex[9];
        const std::uint32_t n = TempNameNumber();
        // Takes the highest four bits first, so the digits read as the number is written, with
        // leading zeros kept.
        for (int i = 0; i < 8; ++i) hex[i] = "0123456789ABCDEF"[(n >> (28 - 4 * i)) & 15];
        hex[8] = 0;
        std::string name = dir + pre + "-" + hex + ext;
        if (!IEFileExists(name)) return name;
    }
}

namespace {

// The helper's program, in the running program's own folder; without it
// the caller frees the files itself.
std::string LetGoProgram() { return ie::text::OwnProgramFile(FOLIO_LETGO_NAME); }

// The helper gets the pipe as its input, nothing as its output, the files
// from descriptor 3 on in their order, and not one descriptor more,
// whatever this process holds without close-on-exec. Each is first copied
// above all of them, so that no copy lands on one still to be copied.
bool LetGoDescriptors(posix_spawn_file_actions_t& actions, int input, const std::vector<int>& held) {
    // Starting from 2 keeps the copies clear of the standard descriptors as well. With input 5 and
    // held {7, 3}, top is 7: the input is copied to 8 and the files to 9 and 10, then 8 goes to 0,
    // 9 to 3 and 10 to 4. Moving 7 straight to 3 would have replaced the second file before it was
    // copied.
    int top = std::max(input, 2);
    for (int fd : held) top = std::max(top, fd);
    const int n = static_cast<int>(held.size());
    // These actions run in the child before its program starts. dup2 onto a different number also
    // clears close-on-exec, so the final copies stay open in the helper although the originals are
    // marked to close.
    bool set = posix_spawn_file_actions_adddup2(&actions, input, top + 1) == 0;
    for (int i = 0; i < n; ++i) set = set && posix_spawn_file_actions_adddup2(&actions, held[i], top + 2 + i) == 0;
    set = set && posix_spawn_file_actions_adddup2(&actions, top + 1, 0) == 0;
    for (int fd : {1, 2}) set = set && posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_WRONLY, 0) == 0;
    for (int i = 0; i < n; ++i) set = set && posix_spawn_file_actions_adddup2(&actions, top + 2 + i, 3 + i) == 0;
    // Must come last: it closes the originals and the high copies, the pipe's own ends among them,
    // and leaves 0 to 2 and the n files.
    return set && posix_spawn_file_actions_addclosefrom_np(&actions, 3 + n) == 0;
}

}  // namespace

// Returns the pipe's write end, which the caller then owns and must close to release the files.
// The caller's own descriptors in held stay open and remain the caller's to close.
int IEHoldFilesAside(const std::vector<int>& held) noexcept {
    int feed[2] = {-1, -1};
    // Close-on-exec keeps the write end out of other programs this process starts; a copy left
    // open there would keep the helper from seeing the end of its input.
    if (held.empty() || ::pipe2(feed, O_CLOEXEC) != 0) return -1;
    pid_t helper = -1;
    try {
        const std::string program = LetGoProgram();
        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;
        if (posix_spawn_file_actions_init(&actions) == 0) {
            if (posix_spawnattr_init(&attributes) == 0) {
                // Whatever this thread blocks or ignores, the helper starts
                // as any program does.
                sigset_t none, all;
                sigemptyset(&none);
                sigfillset(&all);
                const bool set =
                    LetGoDescriptors(actions, feed[0], held) && posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
                    posix_spawnattr_setsigdefault(&attributes, &all) == 0 &&
                    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
                char name[] = FOLIO_LETGO_NAME, hold[] = "--hold-from-3-until-input-ends";
                char* argv[] = {name, hold, nullptr};
                // The helper gets an empty environment, so nothing set for this process reaches
                // it.
                char* envp[] = {nullptr};
                // The pid is set back to -1 on failure because posix_spawn leaves its value
                // unspecified then, and the code below waits for any positive one.
                if (!set || posix_spawn(&helper, program.c_str(), &actions, &attributes, argv, envp) != 0) helper = -1;
                posix_spawnattr_destroy(&attributes);
            }
            posix_spawn_file_actions_destroy(&actions);
        }
    } catch (const std::bad_alloc&) {
        // No helper: the caller frees the files itself.
        helper = -1;
    }
    ::close(feed[0]);
    // The helper's first process ends as soon as its second holds the
    // files; any other end means nobody holds them.
    int status = -1;
    // Waits again when a signal interrupts. If the wait fails for another reason, status keeps -1,
    // which WIFEXITED does not take for a normal exit, so the call reports that no helper holds
    // the files.
    while (helper > 0 && ::waitpid(helper, &status, 0) < 0 && errno == EINTR) {
    }
    if (helper > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return feed[1];
    ::close(feed[1]);
    return -1;
}

namespace {

// Guards gHeldUntilLetGo, which IERemoveFilesAside fills and IELetGoHeldFiles empties.
std::mutex gHeldLock;
std::vector<int> gHeldUntilLetGo;  // the inputs of helpers holding a run's last files

}  // namespace

void IELetGoHeldFiles() noexcept {
    std::vector<int> inputs;
    {
        // Swapping the list out under the lock gives each descriptor to one caller, so none is
        // closed twice, and the closing itself happens without the lock. A second call finds an
        // empty list and does nothing.
        const std::lock_guard lock(gHeldLock);
        inputs.swap(gHeldUntilLetGo);
    }
    for (int fd : inputs) ::close(fd);
}

// The order matters: files are opened while they still have names, the helper takes its copies,
// the names are unlinked, and this process closes its handles last. With a helper, its copies are
// then what keeps the blocks; without one, the close here frees them.
void IERemoveFilesAside(const std::vector<std::string>& files, bool atEnd) noexcept {
    // Past this many the rest are removed here: each is a descriptor of
    // this process until the helper has started.
    constexpr std::size_t kMostHeld = 256;
    // The reserved capacity doubles as the limit in the loop below, so push_back never has to grow
    // the vector and cannot throw out of this noexcept function. After a failed reserve the
    // capacity is 0 and the loop stops at its first step.
    std::vector<int> held;
    try {
        held.reserve(std::min(files.size(), kMostHeld));
    } catch (const std::bad_alloc&) {
        // Nothing held: every file is removed here below.
    }
    // Below this many bytes on the disk together, the files are freed here
    // sooner than a helper starts.
    constexpr std::int64_t kAsideBytes = std::int64_t{256} << 20;
    std::int64_t bytes = 0;
    for (const std::string& f : files) {
        if (held.size() == held.capacity()) break;
        // O_NOFOLLOW makes the open fail on a link, and O_NONBLOCK keeps a named pipe from
        // stalling it. What cannot be opened or is no regular file with blocks is just unlinked
        // below.
        const int fd = ::open(f.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_blocks > 0) {
            held.push_back(fd);
            // st_blocks counts units of 512 bytes whatever the file system's block size, so a
            // sparse file counts with what it occupies and not with its length.
            bytes += static_cast<std::int64_t>(st.st_blocks) * 512;
        } else if (fd >= 0) {
            ::close(fd);
        }
    }
    // Exactly 268,435,456 bytes already go to the helper; one unit less gives -1, and the files
    // are freed here.
    const int letGo = bytes < kAsideBytes ? -1 : IEHoldFilesAside(held);
    for (const std::string& f : files) ::unlink(f.c_str());
    for (int fd : held) ::close(fd);
    if (letGo < 0) return;
    if (atEnd) {
        try {
            const std::lock_guard lock(gHeldLock);
            // From here the descriptor belongs to the list; if locking or growing throws, it is
            // still owned here and closed below.
            gHeldUntilLetGo.push_back(letGo);
            return;
        } catch (const std::exception&) {
            // No room to keep it: the helper lets go now.
        }
    }
    // The helper reads to the pipe's end, now, and lets go.
    ::close(letGo);
}

// Any failure of the query, a missing permission on the way included, also answers false.
bool IEFileExists(std::string_view fileName) {
    const std::string name(fileName);
    struct stat st {};
    const int r = IEGlobalSettings().UseDefaultFileExists() ? ::stat(name.c_str(), &st) : ::lstat(name.c_str(), &st);
    return r == 0 && !S_ISDIR(st.st_mode);
}

bool IEFileExistsW(std::u16string_view fileName) { return IEFileExists(IEUtf16ToUtf8(fileName)); }

// ---- names and extensions ---------------------------------------------------

std::string IEExtractFileExt(std::string_view fileName, bool includeDot) {
    const std::size_t slash = fileName.find_last_of('/');
    const std::size_t dot = fileName.find_last_of('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    return IEAnsiLowerCase(fileName.substr(includeDot ? dot : dot + 1));
}

std::u16string IEExtractFileExtW(std::u16string_view fileName, bool includeDot) {
    return IEUtf8ToUtf16(IEExtractFileExt(IEUtf16ToUtf8(fileName), includeDot));
}

// The match is a plain search for the extension with its dot and a closing ";". For "TIF" it looks
// for ".tif;", which "*.tiff;" does not contain; the ";" added to the list lets its last entry
// match too. The catch-all mask is tested first and so accepts even an empty extension.
bool IEExtensionInList(std::string_view extension, std::string_view maskList) {
    std::string ext = IEAnsiLowerCase(extension);
    if (!ext.empty() && ext[0] != '.') ext.insert(0, 1, '.');
    if (maskList == "*.*" || maskList == "*.*;") return true;
    if (ext.size() < 2) return false;
    const std::string list = IEAnsiLowerCase(maskList) + ";";
    return list.find(ext + ";") != std::string::npos;
}

std::int32_t IEGetURLType(std::string_view name) {
    const std::string n = IEAnsiLowerCase(name.substr(0, 8));
    if (n.starts_with("http://")) return 1;
    if (n.starts_with("https://")) return 2;
    if (n.starts_with("ftp://")) return 3;
    return 0;
}

// ---- module versions ---------------------------------------------------------

std::string IEFindModule(std::string_view name) {
    if (name.find('/') != std::string_view::npos) return std::string(name);
    std::vector<std::string> dirs;
    const std::string own = ie::text::OwnProgramFile(".");
    if (!own.empty()) dirs.push_back(std::filesystem::path(own).parent_path().string());
    if (const char* lp = std::getenv("LD_LIBRARY_PATH")) {
        std::string_view rest(lp);
        while (!rest.empty()) {
            const std::size_t c = rest.find(':');
            const std::string_view d = rest.substr(0, c);
            if (!d.empty() && d[0] == '/') dirs.emplace_back(d);  // relative entries mean the working folder
            rest = c == std::string_view::npos ? std::string_view{} : rest.substr(c + 1);
        }
    }
    for (const char* d : {"/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "/lib64", "/usr/lib64", "/lib",
                          "/usr/lib", "/usr/local/lib"})
        dirs.emplace_back(d);
    for (const auto& d : dirs) {
        const std::string p = d + "/" + std::string(name);
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return p;
    }
    return {};
}

namespace {

// Reads bytes [off, off + n) of a file of known size; false when outside.
bool ReadRange(TIEStream& f, IESize fileSize, std::uint64_t off, std::uint64_t n, std::vector<std::uint8_t>& out) {
    // Compares by subtraction, because off + n could wrap for offsets taken from a file: with size
    // 100, off 90 and n 20, 20 exceeds the 10 bytes left. Passing this test before the resize also
    // limits the allocation to the file's size.
    if (off > static_cast<std::uint64_t>(fileSize) || n > static_cast<std::uint64_t>(fileSize) - off) return false;
    out.resize(static_cast<std::size_t>(n));
    return f.ReadAt(static_cast<IESize>(off), out.data(), static_cast<IESize>(n)) == static_cast<IESize>(n);
}

// Reads unsigned integers of up to 8 bytes in either byte order from memory it does not own. There
// is no bounds check, so callers must make sure the bytes exist. The bytes 12 34 give 0x1234 when
// be is set and 0x3412 otherwise.
struct ElfReader {
    const std::uint8_t* p;
    bool be;
    std::uint64_t U(std::size_t off, int bytes) const {
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= std::uint64_t(p[off + (be ? bytes - 1 - i : i)]) << (8 * i);
        return v;
    }
};

// Walks the notes of one section: a 12-byte header, then the name and the descriptor, each padded
// to a multiple of 4. The version note thus takes 12 + 12 + 8 = 32 bytes.
std::string VersionFromNotes(const std::vector<std::uint8_t>& sec, bool be) {
    const ElfReader r{sec.data(), be};
    std::size_t off = 0;
    // off never passes the section's end, since a note is skipped only after its padded length was
    // found to fit; the unsigned subtraction therefore cannot wrap.
    while (sec.size() - off >= 12) {
        const std::uint64_t namesz = r.U(off, 4), descsz = r.U(off + 4, 4), type = r.U(off + 8, 4);
        const std::uint64_t nameAl = (namesz + 3) & ~std::uint64_t(3), descAl = (descsz + 3) & ~std::uint64_t(3);
        // The sizes come from 32-bit fields but are added in 64 bits, so rounding and sum cannot
        // overflow. The test also covers the name and descriptor read below.
        if (nameAl + descAl > sec.size() - off - 12) break;
        const std::string_view owner(reinterpret_cast<const char*>(sec.data() + off + 12), namesz);
        if (type == IE_VERSION_NOTE_TYPE && descsz == 8 && owner == std::string_view("Folioscale\0", 11)) {
            // The descriptor is little-endian whatever the file's order.
            const ElfReader d{sec.data() + off + 12 + nameAl, false};
            const std::uint64_t ms = d.U(0, 4), ls = d.U(4, 4);
            return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." + std::to_string(ls >> 16) +
                   "." + std::to_string(ls & 0xFFFF);
        }
        off += 12 + nameAl + descAl;
    }
    return {};
}

}  // namespace

std::string IEGetFileVersion(std::string_view fileName) {
    try {
        const std::string path = IEFindModule(fileName);
        if (path.empty()) return {};
        TIEWideFileStream f(path, fmOpenRead | fmShareDenyNone);
        const IESize size = f.Size();
        std::vector<std::uint8_t> hdr;
        // A 32-bit ELF header has 52 bytes and a 64-bit one 64, so a file too short for the larger
        // is tried again with the smaller; the class check below then refuses a 64-bit file that
        // came with 52.
        if (!ReadRange(f, size, 0, 64, hdr) && !ReadRange(f, size, 0, 52, hdr)) return {};
        if (hdr[0] != 0x7F || hdr[1] != 'E' || hdr[2] != 'L' || hdr[3] != 'F') return {};
        const bool is64 = hdr[4] == 2;
        if ((hdr[4] != 1 && !is64) || (hdr[5] != 1 && hdr[5] != 2) || (is64 && hdr.size() < 64)) return {};
        const bool be = hdr[5] == 2;
        const ElfReader h{hdr.data(), be};
        const std::uint64_t shoff = is64 ? h.U(0x28, 8) : h.U(0x20, 4);
        const std::uint64_t shentsize = is64 ? h.U(0x3A, 2) : h.U(0x2E, 2);
        const std::uint64_t shnum = is64 ? h.U(0x3C, 2) : h.U(0x30, 2);
        // Larger section entries are accepted and stepped over by their stated size; smaller ones
        // are refused because the fields read in the loop would lie outside them.
        if (shentsize < (is64 ? 64u : 40u) || shnum == 0) return {};
        std::vector<std::uint8_t> sh;
        if (!ReadRange(f, size, shoff, shentsize * shnum, sh)) return {};
        constexpr std::uint64_t kSHT_NOTE = 7, kMaxNote = 1 << 20;
        for (std::uint64_t i = 0; i < shnum; ++i) {
            const ElfReader s{sh.data() + i * shentsize, be};
            if (s.U(4, 4) != kSHT_NOTE) continue;
            const std::uint64_t off = is64 ? s.U(0x18, 8) : s.U(0x10, 4);
            const std::uint64_t len = is64 ? s.U(0x20, 8) : s.U(0x14, 4);
            std::vector<std::uint8_t> sec;
            // An oversized or unreadable note section is passed over and the search goes on, so it
            // does not hide a version note in a later section.
            if (len > kMaxNote || !ReadRange(f, size, off, len, sec)) continue;
            std::string v = VersionFromNotes(sec, be);
            if (!v.empty()) return v;
        }
    } catch (const std::exception&) {
        // An unreadable library has no version: the empty answer says so.
    }
    return {};
}

// ---- numbers as text ---------------------------------------------------------

std::string IEGetDecimalSeparator() { return std::string(1, IEUserFormatSettings().DecimalSeparator); }

// The sign is set aside and the digits are laid out around the point. 0.1 + 0.2 gives "0.3", as
// the sixteenth digit and beyond are rounded away; negative zero gives "0".
std::string IEFloatToText(double value) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    if (value == 0) return "0";
    // 15 significant digits, correctly rounded, then laid out by the
    // general rule: fixed unless the point lies beyond the digits or more
    // than three zeros follow it.
    char buf[64];
    // One digit before the point and 14 after it make the 15 significant digits.
    const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 14);
    const std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
    const std::size_t e = s.find('e');
    std::string digits;
    for (char c : s.substr(0, e))
        if (c != '.') digits += c;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    int exp10 = 0;
    // from_chars takes a minus but no plus, so a "+" after the "e" is stepped over.
    std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), exp10);
    // Counts the digits before the decimal point: 1500 has digits "15" and point 4, giving "1500";
    // 0.00015 has point -3 and stays fixed; 0.000015 has point -4 and becomes "1.5E-5".
    const int point = exp10 + 1;
    std::string out = value < 0 ? "-" : "";
    if (point > 15 || point < -3) {
        out += digits[0];
        if (digits.size() > 1) out += "." + digits.substr(1);
        out += "E" + std::to_string(exp10);
    } else if (point <= 0) {
        out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        out += digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        out += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

std::u16string IEFloatToWideText(double value) { return IEUtf8ToUtf16(IEFloatToText(value)); }

// With "," and "." as separators and 2 decimals, 1234.5 becomes "1,234.5000000000", is cut to
// "1,234.50", and ends as "1,234.5" when trailing zeros go. Infinities and NAN take the plain text
// form, and negative decimals count as 0.
std::string IEFormatFloat(double value, int decimals, bool removeTrailingZeros, const TIEFormatSettings& format) {
    if (!std::isfinite(value)) return IEFloatToText(value);
    decimals = std::max(decimals, 0);
    const std::string sep(1, format.DecimalSeparator);
    // 1. Grouped, 10 decimals.
    std::vector<char> buf(400);
    // The largest double has 309 digits before the point, so with the point and 10 decimals it
    // fits the 400 bytes.
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(value), std::chars_format::fixed, 10);
    const std::string_view plain(buf.data(), static_cast<std::size_t>(r.ptr - buf.data()));
    const std::size_t dot = plain.find('.');
    const std::string_view intPart = plain.substr(0, dot), fracPart = plain.substr(dot + 1);
    std::string text;
    // A value that rounds to zero at 10 decimals gets no minus sign.
    if (value < 0 && plain.find_first_not_of("0.") != std::string_view::npos) text = "-";
    for (std::size_t i = 0; i < intPart.size(); ++i) {
        if (i > 0 && (intPart.size() - i) % 3 == 0) text += format.ThousandSeparator;
        text += intPart[i];
    }
    text += sep;
    text += fracPart;
    // 2.-3. Keep significant digits after leading zeros of values below 1.
    int d = decimals;
    // For 0.00123 and 2 decimals, the two zeros after the point raise d to 4, giving "0.0012"
    // instead of "0.00". The cap is 10 because the text has no more decimals.
    if (text.starts_with("0" + sep) && decimals <= 9) {
        const std::size_t z = text.find_first_not_of('0', 1 + sep.size());
        const int zeros = static_cast<int>((z == std::string::npos ? text.size() : z) - 1 - sep.size());
        d = std::min(10, decimals + zeros);
    }
    // Zero has ten zeros after the point and would otherwise always be shown with 10 decimals.
    if (value == 0 && d == 10) d = decimals;
    // 4. Cut (no rounding beyond step 1); with no decimals the separator goes too.
    const std::size_t p = text.find(sep);
    if (p != std::string::npos) {
        const std::size_t keep = d == 0 ? p : p + sep.size() + static_cast<std::size_t>(d);
        if (text.size() > keep) text.resize(keep);
    }
    // 5.
    if (removeTrailingZeros && text.find(sep) != std::string::npos) {
        while (text.ends_with('0')) text.pop_back();
        if (text.ends_with(sep)) text.resize(text.size() - sep.size());
    }
    return text;
}

std::string IEBoolToAnsiStr(bool value) { return value ? "true" : "false"; }

// ---- text conveniences -----------------------------------------------------------

std::string IETrimAnsi(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
    return std::string(text.substr(b, e - b));
}

// Decodes character by character, so that bytes inside a multi-byte sequence are never mistaken
// for letters.
std::string IEAnsiLowerCase(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[pos]);
        if (c < 0x80) {
            out += AsciiLower(static_cast<char>(c));
            ++pos;
            continue;
        }
        const std::size_t start = pos;
        char32_t cp = IEDecodeUtf8(text, pos);
        // The decoder's replacement character means malformed input unless the text really holds
        // U+FFFD, whose three bytes are compared here.
        if (cp == 0xFFFD && text.substr(start, 3) != "\xEF\xBF\xBD") {
            out.append(text.substr(start, pos - start));  // keep malformed bytes as they are
            continue;
        }
        // Capitals from U+00C0 to U+00DE lie 0x20 below their small letters; U+00D7 in their midst
        // is the multiplication sign and stays.
        if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) cp += 0x20;
        else if (cp == 0x160 || cp == 0x152 || cp == 0x17D) cp += 1;
        else if (cp == 0x178) cp = 0xFF;
        IEAppendUtf8(out, cp);
    }
    return out;
}

std::string IEIntToAnsiStr(std::int64_t value) {
    // The longest value, "-9223372036854775808", takes 20 characters; to_chars writes no final
    // zero, so the length comes from r.ptr.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

std::int32_t IEAnsiStrToIntDef(std::string_view text, std::int32_t def) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool neg = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) neg = text[i++] == '-';
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // A second sign is refused here because from_chars would accept a minus itself, and "--5"
    // would become 5. It also catches a bare sign or prefix such as "0x".
    if (i >= text.size() || text[i] == '-' || text[i] == '+') return def;
    std::int64_t v = 0;
    const auto r = std::from_chars(text.data() + i, text.data() + text.size(), v, base);
    // The whole rest must be digits, so a trailing blank or letter gives the default.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return def;
    if (neg) v = -v;
    // Unsigned hexadecimal of 32 bits is taken as a bit pattern: "$FFFFFFFF" gives -1, while
    // decimal 4294967295 falls to the range check and gives the default.
    if (base == 16 && !neg && v > INT32_MAX && v <= UINT32_MAX) v = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    if (v < INT32_MIN || v > INT32_MAX) return def;
    return static_cast<std::int32_t>(v);
}

// An index below 1 is moved to 1 without shortening count, and a count past the end is cut by
// substr.
std::string IEAnsiCopy(std::string_view text, std::int64_t index, std::int64_t count) {
    if (index < 1) index = 1;
    if (count <= 0 || index > static_cast<std::int64_t>(text.size())) return {};
    return std::string(text.substr(static_cast<std::size_t>(index - 1), static_cast<std::size_t>(count)));
}

std::int64_t IEAnsiPos(std::string_view sub, std::string_view text) {
    if (sub.empty()) return 0;
    const std::size_t p = text.find(sub);
    return p == std::string_view::npos ? 0 : static_cast<std::int64_t>(p) + 1;
}

}  // namespace ie
