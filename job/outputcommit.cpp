// Naming a finished output: a part file written beside its target takes
// the target's name in one step, without replacing what another run made
// there meanwhile, and the run remembers which file it put under the name.
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "image/buffer/iepartfile.h"
#include "job/batchjob.h"
#include "job/jobfiles.h"

namespace folio::job {

namespace fs = std::filesystem;

std::string TBatchJob::commitoutput(const std::string& part, const std::string& target, bool existed,
                                    std::string& note, std::string& reason) {
    // Identified by the part's own name, which no other program uses.
    const ie::TIEFileId id = ie::IEFileIdOf(part);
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
    if (replace) {
        why = takenwhy(target, false);
        replace = why == TTaken::Free;
    }
    int err = ie::IECommitFile(part, target, replace ? ie::TIECommit::Replace : ie::TIECommit::NoReplace);
    if (err == 0) return committed(target);
    // A folder under the name is reported, as a replace would report it:
    // the other names are for files another run made meanwhile.
    std::error_code ec;
    if (err == EEXIST && fs::is_directory(fs::symlink_status(target, ec))) err = EISDIR;
    if (err == EEXIST) {
        const std::string ext = FileExtOf(FileNameOf(target));
        const std::string stem = target.substr(0, target.size() - ext.size());
        for (std::int64_t n = 2; n < 100000 && err == EEXIST; ++n) {
            const std::string candidate = stem + " (" + std::to_string(n) + ")" + ext;
            // Names the run holds for other outputs stay theirs.
            std::string held;
            if (claimoutput(candidate, held) != candidate) continue;
            err = ie::IECommitFile(part, candidate, ie::TIECommit::NoReplace);
            if (err == 0) {
                note = FileNameOf(target) + TakenText(why == TTaken::Free ? TTaken::Meanwhile : why);
                return committed(candidate);
            }
        }
    }
    ::unlink(part.c_str());
    reason = ie::IEErrorText(err);
    return {};
}

bool TBatchJob::ownoutput(const std::string& path) const {
    const auto it = fCommitted.find(path);
    return it != fCommitted.end() && it->second.Known() && ie::IEFileIdOf(path) == it->second;
}

}  // namespace folio::job
