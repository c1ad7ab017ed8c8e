// Naming a finished output: a part file written beside its target takes
// the target's name in one step, without replacing what another run made
// there meanwhile, and the run remembers which file it put under the name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "image/buffer/iepartfile.h"
#include "job/batchjob.h"
#include "job/jobfiles.h"
#include "job/outputhandles.h"

namespace folio::job {

namespace fs = std::filesystem;

namespace {

// The part file as named, not through a link put under its name.
ie::TIEFileId PartId(const std::string& part) {
    struct stat st {};
    if (::lstat(part.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// The earlier file seen under target (seen) is replaced by part, and by
// nothing else: the two names trade their files in one step, and what
// comes back under part's name is checked to be the file seen. Another
// run's file that took the name meanwhile is given its name back, and
// EEXIST sends the part to a name of its own. 0, or the errno.
int ReplaceSeen(const std::string& part, const std::string& target, const struct stat& seen) {
    if (::renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
        const int err = errno;
        // Gone meanwhile: the name is taken only while it stays free.
        if (err == ENOENT) return ie::IECommitFile(part, target, ie::TIECommit::NoReplace);
        // A file system that cannot trade names replaces as it can.
        if (ie::IEIsNoReplaceRefused(err)) return ::rename(part.c_str(), target.c_str()) == 0 ? 0 : errno;
        return err;
    }
    struct stat back {};
    if (::lstat(part.c_str(), &back) == 0 && back.st_dev == seen.st_dev && back.st_ino == seen.st_ino) {
        ::unlink(part.c_str());
        return 0;
    }
    if (::renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) return errno;
    return EEXIST;
}

}  // namespace

std::string TBatchJob::commitoutput(const std::string& part, const std::string& target, bool existed, std::string& note,
                                    std::string& reason) {
    // Identified by the part's own name, which no other program uses.
    const ie::TIEFileId id = PartId(part);
    auto committed = [&](const std::string& name) {
        fCommitted[name] = id;
        notewritten(name);
        return name;
    };
    if (target.find('\0') != std::string::npos) {
        ::unlink(part.c_str());
        reason = "the file name holds a NUL byte";
        return {};
    }
    // A run that deletes its sources keeps every file it did not write, and
    // no run replaces a file it cannot tell from a document of its list, an
    // output of its own or another program's new file, whatever happened
    // to the name since it was claimed.
    TTaken why = TTaken::Meanwhile;
    bool replace = existed && !dodeleteall;
    struct stat seen {};
    if (replace) {
        // Seen before it is judged: the file judged earlier is the one the
        // replace may take, or a newer one it leaves alone.
        replace = ::lstat(Through(target).c_str(), &seen) == 0 && S_ISREG(seen.st_mode);
        why = takenwhy(target, false);
        replace = replace && why == TTaken::Free;
    }
    int err = replace ? ReplaceSeen(part, Through(target), seen)
                      : ie::IECommitFile(part, Through(target), ie::TIECommit::NoReplace);
    if (err == 0) return committed(target);
    // A folder under the name is reported, as a replace would report it:
    // the other names are for files another run made meanwhile.
    std::error_code ec;
    if (err == EEXIST && fs::is_directory(fs::symlink_status(Through(target), ec))) err = EISDIR;
    if (err == EEXIST) {
        // A file the run reads that took the name says so, whatever else
        // was asked above.
        if (takenwhy(target, false) == TTaken::Input) why = TTaken::Input;
        const std::string ext = FileExtOf(FileNameOf(target));
        const std::string stem = target.substr(0, target.size() - ext.size());
        for (std::int64_t n = 2; n < 100000 && err == EEXIST; ++n) {
            const std::string candidate = stem + " (" + std::to_string(n) + ")" + ext;
            // Names the run holds for other outputs stay theirs.
            std::string held;
            if (claimoutput(candidate, held) != candidate) continue;
            err = ie::IECommitFile(part, Through(candidate), ie::TIECommit::NoReplace);
            if (err == 0) {
                note = FileNameOf(target) + TakenText(why == TTaken::Free ? TTaken::Meanwhile : why, target);
                return committed(candidate);
            }
        }
    }
    ::unlink(part.c_str());
    reason = ie::IEErrorText(err);
    return {};
}

bool TBatchJob::ownoutput(const std::string& path) const {
    const ie::TIEFileId id = committedid(path);
    return id.Known() && fHandles.FileId(path) == id;
}

ie::TIEFileId TBatchJob::committedid(const std::string& path) const {
    const auto it = fCommitted.find(path);
    return it != fCommitted.end() ? it->second : ie::TIEFileId{};
}

TOutputFile TBatchJob::OpenOutput(const std::string& path, int flags) const { return fHandles.OpenFile(path, flags); }

void TBatchJob::SetOutputTimes(const std::string& path, const TFileTimes& times) {
    // Opened as a path only (no mode of the file keeps it from being
    // opened), a link under its name taken as the link, and set only when
    // it is the very file the run committed: after another program put a
    // link or its own file there, nothing is touched.
    const TOutputFile file = fHandles.OpenFile(path, O_PATH);
    const ie::TIEFileId id = committedid(path);
    if (!id.Known()) return;
    if (file && file.Id() == id) {
        fHandles.SetFileTimes(file, times);
        return;
    }
    AddFailure("Error Saving " + path + ": the file is no longer the one this run wrote; its times are not set");
}

}  // namespace folio::job
