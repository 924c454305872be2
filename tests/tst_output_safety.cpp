/*
 * Runs the built command-line tool as a separate process in throwaway folders, then compares its
 * messages, the sheet, the list and the folder's entries with exact expected values. Plain cases
 * go through runTool; cases that need a shell, a signal or a traced system call drive a QProcess
 * directly. The interrupt tests hold the tool still with a console nobody reads and a list long
 * enough to fill it, so that the signal comes while a sheet is unfinished. The tests of single
 * system calls use strace and are skipped where it cannot trace. Each test makes its own temporary
 * folder, so no files pass from one to another.
 */
#include "support/tool_runner.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The promise of every run: only the sheet KX_NAME in the current folder is
// ever written, a list is never changed, and after a failure or an interrupt
// the previous sheet is whole and no temporary file remains. Each test sets
// up a file system that has broken that promise before.
class tst_OutputSafety : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with the slot of the same name plus _data, and runs it once for each
    // row that one adds. Renaming only one of a pair therefore cuts the test off from its rows,
    // and QFETCH then finds no data.
    void linkAtSheetName_data();
    void linkAtSheetName();
    void listNamedInSameRun_data();
    void listNamedInSameRun();
    void withoutWritePermission_data();
    void withoutWritePermission();
    void dropBoxFolder();
    void syncFailures_data();
    void syncFailures();
    void longListName();
    void failedSheetGoesAtOnce();
    void closedReaderDoesNotEndBatch();
    void closedStandardStreams();
    void interruptRemovesUnfinishedSheet_data();
    void interruptRemovesUnfinishedSheet();
    void interruptJustAfterTheSheetIsCreated();
    void interruptAfterTheFolderMoved();
    void signalIgnoredAtStartStaysIgnored_data();
    void signalIgnoredAtStartStaysIgnored();
    void manyListsUnderDescriptorLimit();
    void longWarnedCodeInBoundedMemory();
    void outOfMemoryEndsOnlyThatList();
    void listsAndNamesUnderLocales_data();
    void listsAndNamesUnderLocales();
    void folderSyncedBeforeSuccess();
    void oneConsoleWritePerMessage();
};

namespace {

// Compared byte for byte with the tool's output, so this source has to stay saved as UTF-8. The
// text says that the file is a code list of this command line and is not overwritten.
const QByteArray qbaListNamedInRun("该文件是本次命令行中的码表, 不予覆盖");

// The tool run under strace: the leak checker cannot run under ptrace.
void prepareTracedTool(QProcess &process, const QString &qsDir)
{
    // Has to come first: the environment it sets is read back and extended here. The new option is
    // appended to the ASAN_OPTIONS already there, so what prepareTool or the caller put into it is
    // kept.
    prepareTool(process, qsDir);
    QProcessEnvironment env = process.processEnvironment();
    env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    process.setProcessEnvironment(env);
}

QByteArray manyWarnings(int iCount)
{
    // The first line sets a length of two, and each one-character line after it draws one warning.
    // manyWarnings(3) gives AB, 1, 1, 1: four rows in the sheet and three warnings.
    QByteArray qbaList = "AB\n";
    for (int i = 0; i < iCount; ++i)
        qbaList += "1\n";
    return qbaList;
}

// A FIFO as the tool's console that nobody reads: once the pipe is full, the
// tool blocks at its next message, in the middle of its list.
class SilentConsole
{
public:
    SilentConsole()
    {
        // The reading end is opened without blocking, since a plain open of a FIFO waits for a
        // writer. With a reader in place the tool's own open for writing goes through at once. If
        // the folder, the FIFO or the open fails, m_iReader stays -1 and isValid() tells the test.
        const QByteArray qbaPath = QFile::encodeName(path());
        if (m_dir.isValid() && mkfifo(qbaPath.constData(), 0600) == 0)
            m_iReader = ::open(qbaPath.constData(), O_RDONLY | O_NONBLOCK);
    }
    // Closing the reader turns the tool's next write into a broken pipe instead of a wait. The
    // tests therefore declare the console before the QProcess: locals are destroyed in reverse
    // order, so the process is gone before its reader.
    ~SilentConsole()
    {
        if (m_iReader >= 0)
            ::close(m_iReader);
    }
    // A copy would close the same descriptor a second time, by then perhaps another file's.
    SilentConsole(const SilentConsole &) = delete;
    SilentConsole &operator=(const SilentConsole &) = delete;

    bool isValid() const { return m_iReader >= 0; }
    QString path() const { return m_dir.filePath(QStringLiteral("console")); }

    // Reads on until the process has ended, so that it can go on.
    bool drainUntilFinished(QProcess &process)
    {
        // As large as the usual 64 KiB capacity of a Linux pipe, so one read can empty it.
        char acBuffer[1 << 16];
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 60000) {
            // A read gives 0 when no writer is left and -1 when the pipe is merely empty; both
            // lead to the short wait below, which also paces the loop. While bytes keep coming the
            // process is not asked, but the 60 second limit still holds.
            if (::read(m_iReader, acBuffer, sizeof acBuffer) > 0)
                continue;
            if (process.waitForFinished(10))
                return true;
        }
        return false;
    }

private:
    QTemporaryDir m_dir;
    // -1 means not open; both isValid() and the destructor rely on it.
    int m_iReader = -1;
};

// Rows enough to fill the writer's first piece, so that the unfinished sheet
// is on disk, then a warning a line.
QByteArray rowsThenWarnings()
{
    // The 300001 good rows become five bytes each in the sheet ("CD" and ",\r\n"), about 1.5 MB
    // before the first warning. The 200000 warnings are far more than a pipe holds. Both halves
    // matter: fewer rows might leave no file on disk yet, and fewer warnings might let the tool
    // finish instead of blocking.
    return "AB\n" + QByteArray("CD\n").repeated(300000) + QByteArray("1\n").repeated(200000);
}

} // namespace

void tst_OutputSafety::linkAtSheetName_data()
{
    // The column holds a keyword that the test turns into the matching link call. A new row needs
    // a branch there too, or the test would run with no link at all.
    QTest::addColumn<QString>("link");

    // Each link sits at KX_codes.txt; what it leads to must be left alone.
    QTest::newRow("symbolic link to the list itself") << "symlink-to-list";
    QTest::newRow("symbolic link to another file") << "symlink-to-victim";
    QTest::newRow("dangling symbolic link") << "dangling";
    QTest::newRow("symbolic link to a folder") << "symlink-to-folder";
    QTest::newRow("hard link to the list") << "hardlink-to-list";
}

void tst_OutputSafety::linkAtSheetName()
{
    QFETCH(QString, link);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray qbaList = "A1\nB2\n";
    const QByteArray qbaVictim = "not a sheet, not a list\n";
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("codes.txt")), qbaList));
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("victim.txt")), qbaVictim));
    // The target for the folder link. It has to be empty at the end: a rename or copy that
    // followed the link would leave the sheet inside it.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    const QString qsSheet = dir.filePath(QStringLiteral("KX_codes.txt"));
    const QByteArray qbaSheet = QFile::encodeName(qsSheet);
    // The symbolic targets are relative and so resolve from the folder that holds the link, not
    // from the test's working folder. The hard link call resolves its paths from the working
    // folder, which is why it gets full ones.
    if (link == QLatin1String("symlink-to-list"))
        QCOMPARE(symlink("codes.txt", qbaSheet.constData()), 0);
    else if (link == QLatin1String("symlink-to-victim"))
        QCOMPARE(symlink("victim.txt", qbaSheet.constData()), 0);
    else if (link == QLatin1String("dangling"))
        QCOMPARE(symlink("nowhere.txt", qbaSheet.constData()), 0);
    else if (link == QLatin1String("symlink-to-folder"))
        QCOMPARE(symlink("folder", qbaSheet.constData()), 0);
    else if (link == QLatin1String("hardlink-to-list"))
        QCOMPARE(::link(QFile::encodeName(dir.filePath(QStringLiteral("codes.txt"))).constData(), qbaSheet.constData()), 0);

    const Run run = runTool(dir.path(), {QStringLiteral("codes.txt")});
    QVERIFY2(run.bFinished, qPrintable(failureText(run)));
    QCOMPARE(run.qbaOut, success("codes.txt"));
    QCOMPARE(run.qbaErr, QByteArray());

    // The entry was replaced by the sheet; nothing was written through it.
    QVERIFY(!QFileInfo(qsSheet).isSymLink());
    // Reading follows links, so this check means something only after the one that the entry is no
    // link any more. For the hard link, the unchanged list below shows that the sheet got a file
    // of its own: a write in place would have changed both names.
    QCOMPARE(readBytes(qsSheet), sheet("A1,\r\nB2,\r\n"));
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("codes.txt"))), qbaList);
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("victim.txt"))), qbaVictim);
    // The exact listing also covers the dangling link: a write through it would have created
    // nowhere.txt as a fifth entry. A leftover temporary file would show here as well.
    QCOMPARE(folderEntries(dir.path()), QStringList({QStringLiteral("KX_codes.txt"), QStringLiteral("codes.txt"),
                                               QStringLiteral("folder"), QStringLiteral("victim.txt")}));
    QCOMPARE(folderEntries(dir.filePath(QStringLiteral("folder"))), QStringList());
}

void tst_OutputSafety::listNamedInSameRun_data()
{
    // The order of the arguments matters, since the expected messages come in that order. In the
    // first row the list a would write KX_a, which is named in the same run and holds B1 and B2,
    // so that is refused; KX_a is then converted as a list of its own, and its bytes stay.
    QTest::addColumn<QStringList>("arguments");
    // A null `before`: no file at KX_a.
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArray>("after");

    const QByteArray qbaOtherList = "B1\nB2\n";
    // What separates the rows is the content at KX_a, not its name alone: with plain codes there
    // it is a list and is kept, with a sheet there it may be replaced.
    const QByteArray qbaOldSheet = sheet("OLD,\r\n");
    const QByteArray qbaNewSheet = sheet("A1,\r\nA2,\r\n");
    const QByteArray qbaRefused = writeFailure("KX_a", qbaListNamedInRun);

    // KX_a holds `before`; the list a holds A1 and A2.
    QTest::newRow("list named after the list whose sheet it would be")
        << QStringList{QStringLiteral("a"), QStringLiteral("KX_a")} << qbaOtherList << qbaRefused + success("KX_a")
        << qbaOtherList;
    QTest::newRow("list named before the list whose sheet it would be")
        << QStringList{QStringLiteral("KX_a"), QStringLiteral("a")} << qbaOtherList << success("KX_a") + qbaRefused
        << qbaOtherList;
    QTest::newRow("list named through a link")
        << QStringList{QStringLiteral("a"), QStringLiteral("link")} << qbaOtherList << qbaRefused + success("link")
        << qbaOtherList;
    QTest::newRow("list named with a folder part")
        << QStringList{QStringLiteral("a"), QStringLiteral("../run/KX_a")} << qbaOtherList
        << qbaRefused + success("KX_a") << qbaOtherList;
    // As with `codesheet *.txt` run a second time in one folder.
    QTest::newRow("sheet named after its list is refreshed")
        << QStringList{QStringLiteral("a"), QStringLiteral("KX_a")} << qbaOldSheet
        << success("a") + convertedMessage("KX_a") << qbaNewSheet;
    // Nothing stands at the name yet, so nothing can be lost.
    QTest::newRow("list named that does not exist yet")
        << QStringList{QStringLiteral("a"), QStringLiteral("KX_a")} << QByteArray()
        << success("a") + convertedMessage("KX_a") << qbaNewSheet;
    QTest::newRow("sheet named before its list is refreshed")
        << QStringList{QStringLiteral("KX_a"), QStringLiteral("a")} << qbaOldSheet
        << convertedMessage("KX_a") + success("a") << qbaNewSheet;
}

void tst_OutputSafety::listNamedInSameRun()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, after);

    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString qsDir = base.filePath(QStringLiteral("run"));
    // The test itself does not create the folder run and relies on writeBytes for that. It sits
    // one level below the temporary folder so that ../run/KX_a leads back to the same file.
    QVERIFY(writeBytes(QDir(qsDir).filePath(QStringLiteral("a")), "A1\nA2\n"));
    // Null and empty differ here: only a null value leaves the name free, while an empty but
    // non-null one would create an empty file.
    if (!before.isNull())
        QVERIFY(writeBytes(QDir(qsDir).filePath(QStringLiteral("KX_a")), before));
    // Present in every row, though only one names it. The target is relative, so the link leads to
    // the KX_a beside it, and dangles while that file does not exist.
    QVERIFY(QFile::link(QStringLiteral("KX_a"), QDir(qsDir).filePath(QStringLiteral("link"))));

    const Run run = runTool(qsDir, arguments);
    QVERIFY2(run.bFinished, qPrintable(failureText(run)));
    // A refused sheet still ends with exit code 0; the refusal shows only in the messages.
    QVERIFY2(run.iExitCode == 0, qPrintable(failureText(run)));
    QCOMPARE(run.qbaOut, output);
    QCOMPARE(readBytes(QDir(qsDir).filePath(QStringLiteral("KX_a"))), after);
    QCOMPARE(readBytes(QDir(qsDir).filePath(QStringLiteral("a"))), QByteArray("A1\nA2\n"));
}

void tst_OutputSafety::withoutWritePermission_data()
{
    QTest::addColumn<QString>("setup");

    // Where no temporary file can be made, nothing is written in place.
    QTest::newRow("read-only folder, writable old sheet") << "read-only-folder";
    QTest::newRow("read-only folder, sheet is a hard link to the list") << "read-only-folder-hardlink";
    // A sheet made read-only by its owner is not replaced.
    QTest::newRow("read-only sheet in a writable folder") << "read-only-sheet";
}

void tst_OutputSafety::withoutWritePermission()
{
    QFETCH(QString, setup);
    // Root passes the permission checks, so the tool has to run as another user for the modes
    // below to mean anything.
    if (!canDropPrivileges())
        QSKIP("running as root without setpriv: permissions cannot hold");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString qsList = dir.filePath(QStringLiteral("x"));
    const QString qsSheet = dir.filePath(QStringLiteral("KX_x"));
    const QByteArray qbaList = "X1\nX2\n";
    const QByteArray qbaOldSheet = sheet("OLD,\r\n");
    QVERIFY(writeBytes(qsList, qbaList));
    // The list is writable for everyone, so a refusal cannot come from its own mode. In the hard
    // link case a write in place would even succeed and destroy the list, which is the damage this
    // row would catch.
    QVERIFY(QFile::setPermissions(qsList, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther | QFile::WriteOwner
                                              | QFile::WriteGroup | QFile::WriteOther));
    // The execute bits are needed because this mode goes to a folder: without them the tool could
    // not reach the files inside. It amounts to 0555, and with the write bits below to 0777.
    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther | QFile::ExeOwner
        | QFile::ExeGroup | QFile::ExeOther;
    const QFile::Permissions all = readOnly | QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    // The hard link shares the list's mode and content, so it gets neither an old sheet nor
    // permissions of its own. Otherwise the sheet is 0444 for the read-only case and 0666 for the
    // other.
    if (setup == QLatin1String("read-only-folder-hardlink")) {
        QCOMPARE(::link(QFile::encodeName(qsList).constData(), QFile::encodeName(qsSheet).constData()), 0);
    } else {
        QVERIFY(writeBytes(qsSheet, qbaOldSheet));
        QVERIFY(QFile::setPermissions(qsSheet, setup == QLatin1String("read-only-sheet")
                                                   ? QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther
                                                   : all & ~(QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther)));
    }
    // Set last, as no file could be added afterwards by an ordinary user. In the read-only sheet
    // case the folder stays writable, so a rename over the sheet would succeed: the kernel does
    // not refuse it, the tool has to.
    QVERIFY(QFile::setPermissions(dir.path(), setup == QLatin1String("read-only-sheet") ? all : readOnly));

    RunOptions options;
    options.bUnprivileged = true;
    const Run run = runTool(dir.path(), {QStringLiteral("x")}, options);
    // Restored before the first check on the run, because a failing check returns at once and
    // would leave a folder whose content cannot be removed.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY2(run.bFinished, qPrintable(failureText(run)));
    QVERIFY2(run.iExitCode == 0, qPrintable(failureText(run)));
    QCOMPARE(run.qbaOut, writeFailure("KX_x", "Permission denied"));
    QCOMPARE(readBytes(qsList), qbaList);
    // Under the hard link both names still show the list's bytes; in the other rows the old sheet
    // is untouched.
    QCOMPARE(readBytes(qsSheet), setup == QLatin1String("read-only-folder-hardlink") ? qbaList : qbaOldSheet);
    QCOMPARE(folderEntries(dir.path()), QStringList({QStringLiteral("KX_x"), QStringLiteral("x")}));
}

// A folder others may write to and enter but not list: the sheet replaces
// the old one, and only the folder's sync is out of reach.
void tst_OutputSafety::dropBoxFolder()
{
    if (!canDropPrivileges())
        QSKIP("running as root without setpriv: permissions cannot hold");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QFile::Permissions readable = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther | QFile::WriteOwner;
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("x")), "X1\n"));
    QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("x")), readable));
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("KX_x")), sheet("OLD,\r\n")));
    QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("KX_x")),
                                  readable | QFile::WriteGroup | QFile::WriteOther));
    // 0733 lets others create, rename and enter, but not read. Opening a folder in order to sync
    // it needs read permission, so that is the one step that fails with "Permission denied".
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0733), 0);

    RunOptions options;
    options.bUnprivileged = true;
    const Run run = runTool(dir.path(), {QStringLiteral("x")}, options);
    // Put back before the checks, so that the folder can be listed and later removed even if one
    // of them fails.
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0700), 0);
    QVERIFY2(run.bFinished, qPrintable(failureText(run)));
    QVERIFY2(run.iExitCode == 0, qPrintable(failureText(run)));
    // The conversion counts as done and the lost durability is told in addition, because the
    // rename has already taken place by then.
    QCOMPARE(run.qbaOut, success("x") + notDurable("KX_x", "Permission denied"));
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_x"))), sheet("X1,\r\n"));
    QCOMPARE(folderEntries(dir.path()), QStringList({QStringLiteral("KX_x"), QStringLiteral("x")}));
}

void tst_OutputSafety::syncFailures_data()
{
    // The injected call names the moment of failure: the sheet's data is synced with fdatasync and
    // the folder with fsync. Should the tool ever use one call for both, the two rows could no
    // longer be told apart.
    QTest::addColumn<QString>("call");
    QTest::addColumn<bool>("replaced");

    // Before the rename the old sheet stays; after it the new one is there.
    QTest::newRow("the sheet's data") << "fdatasync" << false;
    QTest::newRow("the folder's entries") << "fsync" << true;
}

void tst_OutputSafety::syncFailures()
{
    QFETCH(QString, call);
    QFETCH(bool, replaced);
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
        QSKIP("strace makes the system call fail");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("a.txt")), "A1\n"));
    const QByteArray qbaOld = sheet("OLD,\r\n");
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("KX_a.txt")), qbaOld));
    QProcess process;
    prepareTracedTool(process, dir.path());
    // The injection makes every call of that name return EIO without running it. The trace itself
    // goes to /dev/null, so it adds no file to the folder listing checked at the end.
    process.start(QStringLiteral("strace"), {QStringLiteral("-f"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                             QStringLiteral("-e"), QStringLiteral("inject=%1:error=EIO").arg(call),
                                             QStringLiteral(CODESHEET_EXE), QStringLiteral("a.txt")});
    QVERIFY(process.waitForFinished(120000));
    // Only a complaint about ptrace skips the test; any other non-zero exit code goes on to the
    // check below and fails there.
    if (process.exitCode() != 0 && process.readAllStandardError().contains("ptrace"))
        QSKIP("strace cannot trace here");
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardOutput(), replaced ? success("a.txt") + notDurable("KX_a.txt", "Input/output error")
                                                       : writeFailure("KX_a.txt", "Input/output error"));
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_a.txt"))), replaced ? sheet("A1,\r\n") : qbaOld);
    QCOMPARE(folderEntries(dir.path()), QStringList({QStringLiteral("KX_a.txt"), QStringLiteral("a.txt")}));
}

// Near the file systems' 255-byte limit the temporary name is the one that
// is shortened, never the sheet's.
void tst_OutputSafety::longListName()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // 246 characters and ".txt" make 250 bytes, and with KX_ in front 253, still within 255. A
    // temporary name with a dot and six more characters would need 260, so adding them to the full
    // sheet name could not work.
    const QString qsName = QString(246, QLatin1Char('n')) + QStringLiteral(".txt");
    QVERIFY(writeBytes(dir.filePath(qsName), "A1\n"));
    const Run run = runTool(dir.path(), {qsName});
    QVERIFY2(run.bFinished, qPrintable(failureText(run)));
    QCOMPARE(run.qbaOut, success(qsName.toUtf8()));
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_") + qsName)), sheet("A1,\r\n"));
    QCOMPARE(folderEntries(dir.path()), QStringList({QStringLiteral("KX_") + qsName, qsName}));
}

// A full disk: the unfinished sheet's space is freed when the write fails,
// not once the rest of the list has been read and warned about.
void tst_OutputSafety::failedSheetGoesAtOnce()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray qbaList = rowsThenWarnings();
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("big.txt")), qbaList));

    // 512 KiB: writing the first piece out fails. Standard output is a FIFO
    // nobody reads, so the tool then blocks among the warnings.
    const SilentConsole console;
    QVERIFY(console.isValid());
    QProcess process;
    prepareTool(process, dir.path());
    process.setStandardOutputFile(console.path());
    // bash counts this limit in units of 1024 bytes, so a file may grow to 524288 bytes, well
    // below the 1.5 MB of rows. The word bash after the script becomes $0 and the rest "$@". exec
    // keeps the process id, so the kill below reaches the tool itself and not a shell around it.
    process.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), QStringLiteral("ulimit -f 512; exec \"$@\""),
                                                QStringLiteral("bash"), QStringLiteral(CODESHEET_EXE), QStringLiteral("big.txt")});
    QVERIFY(process.waitForStarted(30000));
    // Blocked once the pipe is full and the tool has stopped reading the list.
    QTest::qWait(2000);
    // Passing the size limit raises SIGXFSZ, which ends a process by default. Still running here
    // means that the tool met a failed write instead and went on with its list.
    QCOMPARE(process.state(), QProcess::Running);
    // Taken while the tool is still blocked, and before the kill. The comparison waits until the
    // process is gone, so a failure there leaves no tool behind.
    const QStringList qslWhileBlocked = folderEntries(dir.path());
    process.kill();
    process.waitForFinished(30000);
    QCOMPARE(qslWhileBlocked, QStringList{QStringLiteral("big.txt")});
}

void tst_OutputSafety::closedReaderDoesNotEndBatch()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Far more warnings than a pipe holds, so the tool writes after the
    // reader is gone.
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("big.txt")), manyWarnings(100000)));
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("a.txt")), "A1\n"));
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("b.txt")), "B1\n"));

    // As a user does who only wants the first line; the tool's own exit code
    // comes back from the pipeline.
    QProcess process;
    process.setWorkingDirectory(dir.path());
    // PIPESTATUS exists in bash but not in plain sh, and $? would give the exit code of head. The
    // long list is named first, so the two short ones are converted after the reader has gone.
    process.start(QStringLiteral("/bin/bash"),
                  {QStringLiteral("-c"), QStringLiteral("\"$@\" | head -n 1 >/dev/null; echo \"${PIPESTATUS[0]}\""),
                   QStringLiteral("bash"), QStringLiteral(CODESHEET_EXE), QStringLiteral("big.txt"),
                   QStringLiteral("a.txt"), QStringLiteral("b.txt")});
    QVERIFY(process.waitForFinished(120000));
    QCOMPARE(process.readAllStandardOutput(), QByteArray("0\n"));
    QCOMPARE(process.readAllStandardError(), QByteArray());
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_a.txt"))), sheet("A1,\r\n"));
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_b.txt"))), sheet("B1,\r\n"));
    // Each warned row is "1,\r\n", four bytes, so 400000 bytes follow the part that ends with the
    // AB row. The size alone shows that no row was lost when the messages could no longer be
    // written.
    QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("KX_big.txt"))).size(), qint64(sheet("AB,\r\n").size() + 100000 * 4));
}

void tst_OutputSafety::closedStandardStreams()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("a.txt")), manyWarnings(3)));
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("b.txt")), manyWarnings(3)));

    // Started with standard input, output and error closed: no file of the
    // tool's may take their numbers and receive its messages.
    QProcess process;
    prepareTool(process, dir.path());
    // The redirections close the three streams for the tool only; the shell still has its own and
    // writes the exit code to a file. A newly opened file gets the lowest free number, so without
    // care a list or sheet could become descriptor 1 or 2 and have messages written into it.
    process.start(QStringLiteral("/bin/bash"),
                  {QStringLiteral("-c"), QStringLiteral("\"$@\" <&- >&- 2>&-; echo \"$?\" >status"), QStringLiteral("bash"),
                   QStringLiteral(CODESHEET_EXE), QStringLiteral("a.txt"), QStringLiteral("b.txt")});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("status"))), QByteArray("0\n"));
    // Exactly four rows: a message that had landed in the sheet would show as extra text. The list
    // a.txt is compared as well, for the same reason.
    const QByteArray qbaSheet = sheet("AB,\r\n1,\r\n1,\r\n1,\r\n");
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_a.txt"))), qbaSheet);
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_b.txt"))), qbaSheet);
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("a.txt"))), manyWarnings(3));
}

void tst_OutputSafety::interruptRemovesUnfinishedSheet_data()
{
    // These signals end a process by default, and all can be caught. SIGKILL is absent because no
    // program can clean up after it.
    QTest::addColumn<int>("signal");

    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
    QTest::newRow("SIGQUIT") << int(SIGQUIT);
    QTest::newRow("SIGUSR1") << int(SIGUSR1);
    QTest::newRow("SIGUSR2") << int(SIGUSR2);
    QTest::newRow("SIGALRM") << int(SIGALRM);
    QTest::newRow("SIGVTALRM") << int(SIGVTALRM);
    QTest::newRow("SIGPROF") << int(SIGPROF);
    QTest::newRow("SIGXCPU") << int(SIGXCPU);
    QTest::newRow("SIGPOLL") << int(SIGPOLL);
    QTest::newRow("SIGSTKFLT") << int(SIGSTKFLT);
    QTest::newRow("SIGPWR") << int(SIGPWR);
    // glibc gives SIGRTMIN and SIGRTMAX at run time and keeps the lowest real-time signals for
    // itself. The loop therefore covers what is free on the machine at hand, both ends included,
    // and names each row by its distance from the first.
    for (int iSignal = SIGRTMIN; iSignal <= SIGRTMAX; ++iSignal)
        QTest::addRow("SIGRTMIN+%d", iSignal - SIGRTMIN) << iSignal;
    // A sanitizer keeps its own handlers for the faults it reports.
#ifndef CODESHEET_SANITIZED
    QTest::newRow("SIGILL") << int(SIGILL);
    QTest::newRow("SIGTRAP") << int(SIGTRAP);
    QTest::newRow("SIGABRT") << int(SIGABRT);
    QTest::newRow("SIGBUS") << int(SIGBUS);
    QTest::newRow("SIGFPE") << int(SIGFPE);
    QTest::newRow("SIGSEGV") << int(SIGSEGV);
    QTest::newRow("SIGSYS") << int(SIGSYS);
#endif
}

void tst_OutputSafety::interruptRemovesUnfinishedSheet()
{
    QFETCH(int, signal);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("big.txt")), rowsThenWarnings()));
    const QByteArray qbaOldSheet = sheet("OLD,\r\n");
    // An earlier sheet makes the final check stronger: the clean-up has to remove the temporary
    // file and nothing else.
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("KX_big.txt")), qbaOldSheet));

    // Standard output is a FIFO nobody reads: once it is full the tool
    // blocks in the middle of its list, with the unfinished sheet open.
    const SilentConsole console;
    QVERIFY(console.isValid());

    QProcess process;
    prepareTool(process, dir.path());
    process.setStandardOutputFile(console.path());
    process.start(QStringLiteral(CODESHEET_EXE), {QStringLiteral("big.txt")});
    QVERIFY(process.waitForStarted(30000));
    // The three entries are the list, the old sheet and the unfinished one. The FIFO lies in a
    // folder of its own and does not count. Sending the signal earlier could end the tool before
    // there was anything to clean up.
    QTRY_VERIFY_WITH_TIMEOUT(folderEntries(dir.path()).size() == 3, 30000);
    QCOMPARE(process.state(), QProcess::Running);
    // kill with process id 0 would signal the test's own process group, so the number is checked
    // first.
    QVERIFY(process.processId() > 0);

    QCOMPARE(::kill(pid_t(process.processId()), signal), 0);
    const bool bFinished = process.waitForFinished(30000);
    QVERIFY(bFinished);

    // Ended the signal's way, so that a shell sees the interrupt.
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    // For a process ended by a signal QProcess gives the signal's number as the exit code. A tool
    // that cleaned up and then left through a normal exit would already fail at the exit status.
    QCOMPARE(process.exitCode(), signal);
    QCOMPARE(folderEntries(dir.path()), QStringList({QStringLiteral("KX_big.txt"), QStringLiteral("big.txt")}));
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_big.txt"))), qbaOldSheet);
}

namespace {

// Stops the tool in the middle of big.txt in qsDir, its unfinished sheet
// open beside the list, with its console a FIFO nobody reads.
bool startBlockedTool(QProcess &process, const QString &qsDir, const SilentConsole &console, const QString &qsShellPrefix)
{
    // Returns true only with the unfinished sheet on disk and the tool still running, which the
    // callers need before they send a signal. The console has to be valid, and to outlive the
    // process.
    prepareTool(process, qsDir);
    process.setStandardOutputFile(console.path());
    // The prefix runs in the shell before the tool replaces it, which is how a caller sets up
    // ignored signals. After -c the first argument becomes $0, here the tool's path. Because of
    // exec, the process id that the callers signal is the tool's.
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), qsShellPrefix + QStringLiteral("exec \"$0\" big.txt"),
                                              QStringLiteral(CODESHEET_EXE)});
    if (!process.waitForStarted(30000))
        return false;
    const auto hasUnfinishedSheet = [&qsDir] {
        // The dot before the star keeps a finished KX_big.txt from matching; the temporary name is
        // the sheet's with a dot and more characters after it.
        return !QDir(qsDir).entryList({QStringLiteral("KX_big.txt.*")}, QDir::Files | QDir::Hidden).isEmpty();
    };
    QElapsedTimer timer;
    timer.start();
    // qWait runs the event loop, so the process state asked for at the end is up to date and an
    // early exit is noticed.
    while (!hasUnfinishedSheet() && timer.elapsed() < 30000)
        QTest::qWait(10);
    return hasUnfinishedSheet() && process.state() == QProcess::Running;
}

} // namespace

// The working folder renamed while the sheet is written: the unfinished
// file goes with it, and is removed there.
void tst_OutputSafety::interruptAfterTheFolderMoved()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("work")));
    const QString qsWork = dir.filePath(QStringLiteral("work"));
    QVERIFY(writeBytes(qsWork + QStringLiteral("/big.txt"), rowsThenWarnings()));
    const SilentConsole console;
    QVERIFY(console.isValid());

    QProcess process;
    QVERIFY(startBlockedTool(process, qsWork, console, QString()));
    // The tool's working folder stays the same directory under its new name. A clean-up by the
    // full path from before would look under work and miss the file; one relative to the working
    // folder still finds it.
    QVERIFY(QDir(dir.path()).rename(QStringLiteral("work"), QStringLiteral("moved")));
    QCOMPARE(::kill(pid_t(process.processId()), SIGTERM), 0);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    QCOMPARE(folderEntries(dir.filePath(QStringLiteral("moved"))), QStringList{QStringLiteral("big.txt")});
}

void tst_OutputSafety::signalIgnoredAtStartStaysIgnored_data()
{
    // The short name goes into the shell's trap command and the number into kill, so both columns
    // of a row have to mean the same signal.
    QTest::addColumn<QString>("trap");
    QTest::addColumn<int>("signal");

    // nohup, and a background job of a script.
    QTest::newRow("SIGHUP under nohup") << QStringLiteral("HUP") << int(SIGHUP);
    QTest::newRow("SIGINT in the background") << QStringLiteral("INT") << int(SIGINT);
    QTest::newRow("SIGTERM") << QStringLiteral("TERM") << int(SIGTERM);
}

void tst_OutputSafety::signalIgnoredAtStartStaysIgnored()
{
    QFETCH(QString, trap);
    QFETCH(int, signal);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray qbaList = rowsThenWarnings();
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("big.txt")), qbaList));
    SilentConsole console;
    QVERIFY(console.isValid());

    QProcess process;
    // An empty trap makes the shell ignore the signal, and an ignored signal stays ignored across
    // exec. So the tool starts with it ignored, and installing its own handler regardless would
    // end the run below.
    QVERIFY(startBlockedTool(process, dir.path(), console, QStringLiteral("trap '' %1; ").arg(trap)));
    QCOMPARE(::kill(pid_t(process.processId()), signal), 0);
    // The signal is sent first, while the sheet is unfinished, and only then is the console read.
    // Without the reading the tool would stay blocked on the full pipe.
    QVERIFY(console.drainUntilFinished(process));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    // The expected rows come from the list itself: each line end becomes a comma and CR LF, so
    // "CD\n" turns into "CD,\r\n".
    QByteArray qbaRows = qbaList;
    qbaRows.replace("\n", ",\r\n");
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_big.txt"))), sheet(qbaRows));
    QCOMPARE(folderEntries(dir.path()), QStringList({QStringLiteral("KX_big.txt"), QStringLiteral("big.txt")}));
}

// No descriptor outlives its list: a batch of many lists under a small
// limit converts every one.
void tst_OutputSafety::manyListsUnderDescriptorLimit()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList qslLists;
    QByteArray qbaExpected;
    // Sixty lists against 32 descriptors: with even one left open per list, the limit would be
    // reached before the thirty-second.
    for (int i = 0; i < 60; ++i) {
        const QString qsName = QStringLiteral("list%1.txt").arg(i);
        QVERIFY(writeBytes(dir.filePath(qsName), "A1\n"));
        qslLists.append(qsName);
        qbaExpected += success(qsName.toUtf8());
    }
    RunOptions options;
    options.iOpenFilesLimit = 32;
    const Run run = runTool(dir.path(), qslLists, options);
    QVERIFY2(run.bFinished && run.iExitCode == 0, qPrintable(failureText(run)));
    QCOMPARE(run.qbaOut, qbaExpected);
    for (const QString &qsName : qAsConst(qslLists))
        QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_") + qsName)), sheet("A1,\r\n"));
}

void tst_OutputSafety::longWarnedCodeInBoundedMemory()
{
#ifdef CODESHEET_SANITIZED
    QSKIP("the sanitizers' shadow memory and quarantine are counted too");
#endif
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The code of 50 million characters is warned about, being longer than AB, so it has to pass
    // through both the sheet and a message.
    const int iCodeSize = 50 * 1000 * 1000;
    const QByteArray qbaCode(iCodeSize, 'L');
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("long.txt")), "AB\n" + qbaCode + "\n"));

    // The peak resident size of the tool alone, as its parent sees it.
    const QString qsMeasure = QStringLiteral(
        "import resource, subprocess, sys\n"
        "with open('console.txt', 'wb') as out:\n"
        "    code = subprocess.run(sys.argv[1:], stdout=out).returncode\n"
        "print(code, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n");
    QProcess python;
    python.setWorkingDirectory(dir.path());
    // Python starts the tool as its only child and prints the exit code and the peak. The child's
    // messages go to console.txt, so the two printed numbers stay alone on Python's own output.
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"), qsMeasure, QStringLiteral(CODESHEET_EXE), QStringLiteral("long.txt")});
    QVERIFY(python.waitForFinished(300000));
    const QList<QByteArray> qbalResult = python.readAllStandardOutput().trimmed().split(' ');
    // Also catches a Python that failed to start the script properly: its empty output would split
    // into one element, not two.
    QCOMPARE(qbalResult.size(), 2);
    QCOMPARE(qbalResult.at(0), QByteArray("0"));
    // Linux gives ru_maxrss in KiB, hence the factor. The bound is 5 × 50000000 + 67108864, about
    // 317 MB, so holding a few copies of the code passes while growth beyond that does not.
    const qint64 iPeakBytes = qbalResult.at(1).toLongLong() * 1024;
    const qint64 iBound = 5LL * iCodeSize + 64LL * 1024 * 1024;
    QVERIFY2(iPeakBytes < iBound, qPrintable(QStringLiteral("peak %1 MB").arg(iPeakBytes / 1000000)));

    QCOMPARE(readBytes(dir.filePath(QStringLiteral("console.txt"))), warning(1, qbaCode, "long.txt") + success("long.txt"));
    // The three extra bytes are the comma, CR and LF after the long code.
    QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("KX_long.txt"))).size(), qint64(sheet("AB,\r\n").size() + iCodeSize + 3));
}

namespace {

QByteArray gbk(const QByteArray &qbaUtf8)
{
    // The literals in this source are UTF-8, so they are decoded first and then encoded anew: 中
    // turns from three bytes into D6 D0.
    return QTextCodec::codecForName("GBK")->fromUnicode(QString::fromUtf8(qbaUtf8));
}

// The bytes of a file whose name need not decode in the tests' own locale.
QByteArray readByName(const QByteArray &qbaPath)
{
    // One read of at most 65536 bytes, enough for the small sheets and lists of these tests; a
    // longer file would come back cut. A file that cannot be opened or read gives an empty result,
    // which then fails the comparison.
    QByteArray qbaData(1 << 16, '\0');
    const int iHandle = ::open(qbaPath.constData(), O_RDONLY);
    const ssize_t iRead = iHandle >= 0 ? ::read(iHandle, qbaData.data(), size_t(qbaData.size())) : -1;
    if (iHandle >= 0)
        ::close(iHandle);
    return iRead < 0 ? QByteArray() : qbaData.left(int(iRead));
}

// The folder's entries as bytes; each is removed, since Qt cannot name those
// that do not decode.
QByteArrayList takeEntries(const QByteArray &qbaDir)
{
    QByteArrayList qbalNames;
    if (DIR *pDir = ::opendir(qbaDir.constData())) {
        while (const dirent *pEntry = ::readdir(pDir)) {
            // Names are collected first and removed after the folder is closed, so the listing is
            // not changed while it is read. The folder's path has to end with a slash, since each
            // name is simply appended.
            const QByteArray qbaName(pEntry->d_name);
            if (qbaName != "." && qbaName != "..")
                qbalNames.append(qbaName);
        }
        ::closedir(pDir);
    }
    for (const QByteArray &qbaName : qAsConst(qbalNames))
        ::unlink((qbaDir + qbaName).constData());
    // readdir gives no order, so the names are sorted by their bytes; K comes before the first
    // byte of each name used here, which puts the sheet first.
    std::sort(qbalNames.begin(), qbalNames.end());
    return qbalNames;
}

} // namespace

void tst_OutputSafety::outOfMemoryEndsOnlyThatList()
{
#ifdef CODESHEET_SANITIZED
    QSKIP("the sanitizers reserve more address space than the limit allows");
#endif
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A warned 200 MB code under a 300 MB address space: its text does not fit.
    QFile big(dir.filePath(QStringLiteral("big.txt")));
    QVERIFY(big.open(QIODevice::WriteOnly));
    QVERIFY(big.write("AB\n") == 3);
    // Written in blocks of 1 MiB, so the test itself does not hold the whole code. One copy takes
    // 209715200 bytes of the 307200000 that the limit allows, so a second copy in full cannot fit.
    const QByteArray qbaBlock(1 << 20, 'C');
    for (int i = 0; i < 200; ++i)
        QVERIFY(big.write(qbaBlock) == qbaBlock.size());
    big.close();
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("small.txt")), "abc\n"));
    const QByteArray qbaEarlier = sheet("earlier,\r\n");
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("KX_big.txt")), qbaEarlier));

    RunOptions options;
    options.iAddressSpaceKiB = 300000;
    // The large list comes first, so the sheet of the small one shows that the tool went on after
    // running out of memory.
    const Run run = runTool(dir.path(), {QStringLiteral("big.txt"), QStringLiteral("small.txt")}, options);
    QVERIFY2(run.bFinished, qPrintable(failureText(run)));
    QVERIFY2(run.iExitCode == 0, qPrintable(failureText(run)));
    QCOMPARE(run.qbaOut, writeFailure("KX_big.txt", "Cannot allocate memory") + success("small.txt"));
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_big.txt"))), qbaEarlier);
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_small.txt"))), sheet("abc,\r\n"));
    QCOMPARE(folderEntries(dir.path()), QStringList({QStringLiteral("KX_big.txt"), QStringLiteral("KX_small.txt"),
                                                     QStringLiteral("big.txt"), QStringLiteral("small.txt")}));
}

void tst_OutputSafety::listsAndNamesUnderLocales_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("list");
    // What the console shows, in the locale's encoding, and the sheet.
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArray>("sheet");

    const QString qsGbk = QStringLiteral("zh_CN.GBK");
    // The first row has four characters and the second five, so only the second is warned about.
    // Counted in GBK bytes they would be eight and ten, and the message shows the code itself, so
    // the text has to be decoded and encoded correctly.
    const QByteArray qbaCjkRows = sheet("中文码一,\r\n中文码二三,\r\n");
    QTest::newRow("GBK locale, GBK list and name")
        << qsGbk << gbk("清单.txt") << gbk("中文码一\r\n中文码二三\r\n")
        << gbk(warning(1, "中文码二三", "清单.txt") + success("清单.txt")) << qbaCjkRows;
    // Notepad saves UTF-8 without a mark; its first line is a title.
    const QByteArray qbaTitled("兑换码\nA0001\nA0002\n");
    // The title has three characters and sets the length, so both five-character codes are warned
    // about. The rows that share this expectation differ only in locale or line ends.
    const QByteArray qbaTitledOutput = warning(1, "A0001", "codes.txt") + warning(2, "A0002", "codes.txt") + success("codes.txt");
    const QByteArray qbaTitledSheet = sheet("兑换码,\r\nA0001,\r\nA0002,\r\n");
    QTest::newRow("GBK locale, UTF-8 list without a mark")
        << qsGbk << QByteArray("codes.txt") << qbaTitled << gbk(qbaTitledOutput) << qbaTitledSheet;
    QTest::newRow("GBK locale, UTF-8 list without a mark, CR LF")
        << qsGbk << QByteArray("codes.txt") << QByteArray(qbaTitled).replace("\n", "\r\n") << gbk(qbaTitledOutput)
        << qbaTitledSheet;
    // 81 starts a two-byte character in GBK, but a line end or the end of the list follows. It has
    // to become one replacement character without swallowing the line end. The first and last rows
    // then have three characters each, so only A0001 is warned about.
    QTest::newRow("GBK locale, lead byte at the end of a line and of the list")
        << qsGbk << QByteArray("codes.txt") << QByteArray("CD\x81\nA0001\nEF\x81")
        << gbk(warning(1, "A0001", "codes.txt")) + "\n" + gbk(success("codes.txt").mid(1))
        << sheet("CD\xef\xbf\xbd,\r\nA0001,\r\nEF\xef\xbf\xbd,\r\n");
    QTest::newRow("C locale, UTF-8 list without a mark")
        << "C" << QByteArray("codes.txt") << qbaTitled << qbaTitledOutput << qbaTitledSheet;
    // Names from a Windows zip or another locale: the sheet takes the same
    // bytes, the console shows what it can.
    QTest::newRow("UTF-8 locale, GBK name") << "C.UTF-8" << gbk("中文.txt") << QByteArray("A1\n")
                                           << success("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd.txt")
                                           << sheet("A1,\r\n");
    // In UTF-8 each byte that does not decode shows as one replacement character, EF BF BD: here
    // one for E9, and in the GBK name above four for its four bytes. Only the console text
    // changes, as the sheet's name keeps the original bytes.
    QTest::newRow("UTF-8 locale, Latin-1 name") << "C.UTF-8" << QByteArray("caf\xe9.txt") << QByteArray("A1\n")
                                               << success("caf\xef\xbf\xbd.txt") << sheet("A1,\r\n");
    // Beyond the BMP: a character's second half is no byte of its own.
    QTest::newRow("UTF-8 locale, emoji name") << "C.UTF-8" << QByteArray("\xf0\x9f\x93\x8b.txt") << QByteArray("A1\n")
                                             << success("\xf0\x9f\x93\x8b.txt") << sheet("A1,\r\n");
    QTest::newRow("UTF-8 locale, CJK Extension B name")
        << "C.UTF-8" << QByteArray("\xf0\xa0\x82\xa4.txt") << QByteArray("A1\n") << success("\xf0\xa0\x82\xa4.txt")
        << sheet("A1,\r\n");
    QTest::newRow("UTF-8 locale, bytes FF and 80") << "C.UTF-8" << QByteArray("a\xff\x80.txt") << QByteArray("A1\n")
                                                  << success("a\xef\xbf\xbd\xef\xbf\xbd.txt") << sheet("A1,\r\n");
    QTest::newRow("UTF-8 locale, four-byte character beside a stray byte")
        << "C.UTF-8" << QByteArray("\xf0\x9f\x93\x8b\xcb.txt") << QByteArray("A1\n")
        << success("\xf0\x9f\x93\x8b\xef\xbf\xbd.txt") << sheet("A1,\r\n");
    // 81 is followed by a dot, which cannot complete a GBK character. GBK has no replacement
    // character either, so the console shows a question mark, while the two bytes before it still
    // read as 中.
    QTest::newRow("GBK locale, a lone lead byte in a name")
        << qsGbk << QByteArray("\xd6\xd0\x81.txt") << QByteArray("A1\n") << gbk(success("中?.txt")) << sheet("A1,\r\n");
}

void tst_OutputSafety::listsAndNamesUnderLocales()
{
    QFETCH(QString, locale);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, list);
    QFETCH(QByteArray, output);
    // This variable hides the helper function sheet() inside the test, so the expected sheet has
    // to be built in the data rows.
    QFETCH(QByteArray, sheet);

    QTemporaryDir locales;
    QVERIFY(locales.isValid());
    if (locale == QLatin1String("zh_CN.GBK")) {
        QProcess localedef;
        // A path with a slash makes localedef write the locale there instead of into the system's
        // archive, so no special rights are needed. With -c it may write a usable locale and still
        // report warnings in its exit code, so the folder is checked instead.
        localedef.start(QStringLiteral("localedef"), {QStringLiteral("-c"), QStringLiteral("-i"), QStringLiteral("zh_CN"),
                                                      QStringLiteral("-f"), QStringLiteral("GBK"),
                                                      locales.filePath(QStringLiteral("zh_CN.GBK"))});
        if (!localedef.waitForFinished(120000) || !QFileInfo(locales.filePath(QStringLiteral("zh_CN.GBK"))).isDir())
            QSKIP("localedef could not make a GBK locale (package locales)");
    }

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray qbaDir = QFile::encodeName(dir.path()) + '/';
    // The plain call takes the bytes as they are. A QFile would encode the name by the tests' own
    // locale, in which some of these names cannot be expressed.
    const int iHandle = ::open((qbaDir + name).constData(), O_WRONLY | O_CREAT, 0644);
    QVERIFY(iHandle >= 0);
    QCOMPARE(::write(iHandle, list.constData(), size_t(list.size())), ssize_t(list.size()));
    ::close(iHandle);

    // The shell hands over the name's bytes as they are on disk.
    QProcess process;
    process.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LC_ALL outranks LANG and the single categories, but LANGUAGE can still choose the language
    // of translated messages, so it is removed. LOCPATH leads the C library to the locale made
    // above.
    env.remove(QStringLiteral("LANG"));
    env.remove(QStringLiteral("LANGUAGE"));
    env.insert(QStringLiteral("LOCPATH"), locales.path());
    env.insert(QStringLiteral("LC_ALL"), locale);
    process.setProcessEnvironment(env);
    // The star expands to the list, the only entry in the folder at this moment. Passing the name
    // through QProcess would convert it by the tests' locale.
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec \"$0\" *"),
                                              QStringLiteral(CODESHEET_EXE)});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.readAllStandardError(), QByteArray());
    QCOMPARE(process.readAllStandardOutput(), output);
    QCOMPARE(readByName(qbaDir + "KX_" + name), sheet);
    QCOMPARE(readByName(qbaDir + name), list);
    // Comes last because takeEntries also deletes the files it lists.
    QCOMPARE(takeEntries(qbaDir), QByteArrayList({"KX_" + name, name}));
}

namespace {

// The system calls of one run of the tool in qsDir, as strace names them; an
// empty list with the reason where strace cannot trace.
QStringList traceTool(const QString &qsDir, const QString &qsCalls, const QString &qsList, QString *pqsWhyNot)
{
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty()) {
        *pqsWhyNot = QStringLiteral("strace shows the system calls");
        return {};
    }
    QProcess process;
    prepareTracedTool(process, qsDir);
    // With -y strace adds the path to each descriptor, as in "write(1</path>", and the callers'
    // patterns depend on that. The trace is written into the tool's own folder, so a caller that
    // counts entries has to remove it first.
    process.start(QStringLiteral("strace"), {QStringLiteral("-y"), QStringLiteral("-e"), QStringLiteral("trace=") + qsCalls,
                                             QStringLiteral("-o"), QStringLiteral("trace"), QStringLiteral(CODESHEET_EXE),
                                             qsList});
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        *pqsWhyNot = QStringLiteral("strace cannot trace here: ") + QString::fromLocal8Bit(process.readAllStandardError());
        return {};
    }
    // Splitting gives at least one element even for an empty trace, so an empty list can only mean
    // that tracing was not possible.
    return QString::fromLatin1(readBytes(QDir(qsDir).filePath(QStringLiteral("trace")))).split(QLatin1Char('\n'));
}

} // namespace

// The moment between making the temporary sheet and registering it for
// clean-up: strace holds the tool there, inside the call that made the file,
// while the signal comes.
void tst_OutputSafety::interruptJustAfterTheSheetIsCreated()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("big.txt")), "A1\n"));
    QString qsWhyNot;
    // A first, undisturbed run serves only to count the openat calls. The second run is prepared
    // the same way, because the count holds only if the tool opens the same files in the same
    // order up to that point.
    const QStringList qslCalls = traceTool(dir.path(), QStringLiteral("openat"), QStringLiteral("big.txt"), &qsWhyNot);
    if (qslCalls.isEmpty())
        QSKIP(qPrintable(qsWhyNot));
    // Which open makes the temporary sheet, counted as strace counts them.
    int iCreation = 0;
    bool bFound = false;
    for (const QString &qsCall : qslCalls) {
        if (!qsCall.startsWith(QLatin1String("openat(")))
            continue;
        ++iCreation;
        // The dot after .txt separates the temporary file from the sheet, and O_CREAT its creation
        // from any later open. The counter includes this call, as strace counts from one.
        bFound = qsCall.contains(QLatin1String("KX_big.txt.")) && qsCall.contains(QLatin1String("O_CREAT"));
        if (bFound)
            break;
    }
    QVERIFY2(bFound, qPrintable(qslCalls.join(QLatin1Char('\n'))));
    // The trace has to go, as the wait below counts three entries: the list, the old sheet and the
    // temporary one. The sheet left by the first run is overwritten with the old content.
    QVERIFY(QFile::remove(dir.filePath(QStringLiteral("trace"))));
    const QByteArray qbaOld = sheet("OLD,\r\n");
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("KX_big.txt")), qbaOld));

    QProcess process;
    prepareTracedTool(process, dir.path());
    process.start(QStringLiteral("strace"),
                  {QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-e"), QStringLiteral("trace=openat"),
                   QStringLiteral("-e"), QStringLiteral("inject=openat:delay_exit=3000000:when=%1").arg(iCreation),
                   QStringLiteral(CODESHEET_EXE), QStringLiteral("big.txt")});
    QVERIFY(process.waitForStarted(30000));
    QTRY_VERIFY_WITH_TIMEOUT(folderEntries(dir.path()).size() == 3, 30000);
    // The tool is strace's only child.
    const QByteArray qbaChildren = readBytes(QStringLiteral("/proc/%1/task/%1/children").arg(process.processId()));
    const pid_t tool = pid_t(qbaChildren.trimmed().toInt());
    QVERIFY2(tool > 0, qbaChildren.constData());
    QCOMPARE(::kill(tool, SIGTERM), 0);
    QVERIFY(process.waitForFinished(30000));

    QCOMPARE(folderEntries(dir.path()), QStringList({QStringLiteral("KX_big.txt"), QStringLiteral("big.txt")}));
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_big.txt"))), qbaOld);
}

void tst_OutputSafety::folderSyncedBeforeSuccess()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("a.txt")), "A1\n"));
    QString qsWhyNot;
    const QStringList qslCalls = traceTool(dir.path(), QStringLiteral("fsync,fdatasync,rename,renameat,renameat2,write"),
                                           QStringLiteral("a.txt"), &qsWhyNot);
    if (qslCalls.isEmpty())
        QSKIP(qPrintable(qsWhyNot));

    // The sheet's data, then its new name, then the folder holding the name,
    // and only then the success line.
    const auto position = [&qslCalls](const QString &qsPattern) {
        const QRegularExpression pattern(qsPattern);
        for (int i = 0; i < qslCalls.size(); ++i) {
            if (pattern.match(qslCalls.at(i)).hasMatch())
                return i;
        }
        return -1;
    };
    // The temporary name is the sheet's with a dot and six characters. Either sync call is
    // accepted for the data, and any of the rename calls; each has to have returned 0, so a failed
    // attempt does not count.
    const int iDataSync = position(QStringLiteral("^f(data)?sync\\(\\d+<.*/KX_a\\.txt\\..{6}>\\) = 0"));
    const int iRename = position(QStringLiteral("^rename(at2?)?\\(.*KX_a\\.txt\\..{6}\".*\"KX_a\\.txt\".* = 0"));
    // strace shows the resolved path, so the folder's canonical path is used in case the temporary
    // folder is reached through a link. It is escaped because it may hold characters that mean
    // something in a pattern.
    const int iFolderSync = position(QStringLiteral("^fsync\\(\\d+<") + QRegularExpression::escape(QDir(dir.path()).canonicalPath())
                                     + QStringLiteral(">\\) = 0"));
    const int iSuccess = position(QStringLiteral("^write\\(1<.*KX_a\\.txt"));
    // Only the first position is tested against zero: each of the others has to be greater than
    // the one before, which rules out -1 as well.
    QVERIFY2(iDataSync >= 0 && iRename > iDataSync && iFolderSync > iRename && iSuccess > iFolderSync,
             qPrintable(qslCalls.join(QLatin1Char('\n'))));
}

void tst_OutputSafety::oneConsoleWritePerMessage()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("codes.txt")), manyWarnings(1000)));
    QString qsWhyNot;
    const QStringList qslCalls = traceTool(dir.path(), QStringLiteral("write,%stat,statx"), QStringLiteral("codes.txt"), &qsWhyNot);
    if (qslCalls.isEmpty())
        QSKIP(qPrintable(qsWhyNot));

    // Every message reaches the console in one write of its own, and no
    // message sets up a stream or asks about the file anew.
    int iConsoleWrites = 0;
    int iStatusCalls = 0;
    for (const QString &qsCall : qslCalls) {
        // Each comparison adds 1 or 0. The descriptor and the opening bracket of its path are
        // matched together, so writes to the sheet or to a descriptor such as 12 are not counted.
        iConsoleWrites += qsCall.startsWith(QLatin1String("write(1<"));
        // Writes are left out because their text could itself contain "stat".
        iStatusCalls += qsCall.contains(QLatin1String("stat")) && !qsCall.startsWith(QLatin1String("write("));
    }
    // One write for each of the 1000 warnings and two more; a message put together from several
    // writes would push the number up.
    QCOMPARE(iConsoleWrites, 1000 + 2);
    // The start of the program makes some status calls of its own, so the bound is not zero. One
    // call per message would already give a thousand.
    QVERIFY2(iStatusCalls < 100, qPrintable(QString::number(iStatusCalls)));
}

// Creates a QCoreApplication, so the tests have the event loop that qWait and QProcess use without
// needing a display. The include after it is needed because the Q_OBJECT class is defined in this
// source and not in a header.
QTEST_GUILESS_MAIN(tst_OutputSafety)
#include "tst_output_safety.moc"
