// Tools the window's tests run (oracles, openssl), spawned rather than
// started by QProcess, whose child a ThreadSanitizer build cannot follow
// (its fork handler fails in the child).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Runs program (looked up on PATH) with args in dir and waits for it: what
// it wrote to its output, and to its errors too when withErrors; its exit
// status in status (-1 when it could not be run or did not exit).
QByteArray SpawnTool(const QString& program, const QStringList& args, const QString& dir, bool withErrors, int& status);
