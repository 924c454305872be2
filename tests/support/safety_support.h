#ifndef SAFETY_SUPPORT_H
#define SAFETY_SUPPORT_H

// The promise of every run: only the sheet KX_NAME in the current folder is
// ever written, a list is never changed, and after a failure or an interrupt
// the previous sheet is whole and no temporary file remains. Its tests set
// up file systems that have broken that promise before; this is what they
// share on POSIX systems: lists that keep the tool busy, names as bytes, and
// strace.

#include "tool_runner.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

// A list whose first code sets the length and whose iCount others draw a
// warning each.
QByteArray manyWarnings(int iCount);

// Rows enough to fill the writer's first piece, so that the unfinished sheet
// is on disk, then a warning a line.
QByteArray rowsThenWarnings();

// Starts the tool on big.txt in qsDir and waits until the folder holds
// iEntries entries, its unfinished sheet among them. Made with an unread
// console, the tool then blocks in the middle of the list.
bool startOnBigList(TestProcess &process, const QString &qsDir, int iEntries);

// One run of the tool on qsList in qsDir under strace, which names in
// Run::qslTrace the calls qsCalls and the files they reach.
Run traceTool(const QString &qsDir, const QString &qsCalls, const QString &qsList, RunOptions options = RunOptions());

QByteArray gbk(const QByteArray &qbaUtf8);

// The bytes of a file whose name need not decode in the tests' own locale.
QByteArray readByName(const QByteArray &qbaPath);

// The folder's entries as bytes; each is removed, since Qt cannot name those
// that do not decode.
QByteArrayList takeEntries(const QByteArray &qbaDir);

#endif // SAFETY_SUPPORT_H
