/*
 * Runs a child with its output tied to a pipe, drains the pipe to its end and only then reaps the
 * child, so output larger than the pipe holds cannot leave both sides waiting.
 */
#include "spawntool.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <QFile>

QByteArray SpawnTool(const QString& program, const QStringList& args, const QString& dir, bool withErrors,
                     int& status) {
    status = -1;
    std::vector<QByteArray> words{QFile::encodeName(program)};
    for (const QString& a : args) words.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    // These pointers borrow the buffers in words, which must stay unchanged until the spawn.
    for (QByteArray& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (withErrors) posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    // The child applies the actions in the order added, so the duplicates must precede these
    // closes.
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    const QByteArray folder = QFile::encodeName(dir);
    posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    QByteArray output;
    char buffer[65536];
    // Read gives 0 only once no write end is open, hence the parent's own close above.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        output.append(buffer, n);
    }
    ::close(out[0]);
    if (spawned != 0) return output;
    int waited = 0;
    while (::waitpid(pid, &waited, 0) < 0 && errno == EINTR) {
    }
    // An exit code of 3 gives 3; death by a signal leaves -1.
    if (WIFEXITED(waited)) status = WEXITSTATUS(waited);
    return output;
}
