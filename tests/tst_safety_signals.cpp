#include "support/safety_support.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Signals and closed streams: an interrupt removes the unfinished sheet and ends the run the
// signal's way; an ignored signal and a closed reader end nothing.
class tst_SafetySignals : public QObject
{
    Q_OBJECT

private slots:
    void closedReaderDoesNotEndBatch();
    void closedStandardStreams();
    void interruptRemovesUnfinishedSheet_data();
    void interruptRemovesUnfinishedSheet();
    void interruptJustAfterTheSheetIsCreated();
    void interruptWhileTheWorkbookIsPacked();
    void interruptAfterTheFolderMoved();
    void signalIgnoredAtStartStaysIgnored_data();
    void signalIgnoredAtStartStaysIgnored();
};

namespace {

// Which openat() of a run in qsDir makes a file whose name holds qsName,
// counted as strace counts them; 0, with the reason, where strace cannot
// tell. The trace file is removed again.
int creatingOpen(const QString &qsDir, const QLatin1String &name, QString *pqsWhyNot)
{
    const QStringList qslCalls = traceTool(qsDir, QStringLiteral("openat"), QStringLiteral("big.txt"), pqsWhyNot);
    if (qslCalls.isEmpty())
        return 0;
    (void)QFile::remove(QDir(qsDir).filePath(QStringLiteral("trace")));
    int iCall = 0;
    for (const QString &qsCall : qslCalls) {
        if (!qsCall.startsWith(QLatin1String("openat(")))
            continue;
        ++iCall;
        if (qsCall.contains(name) && qsCall.contains(QLatin1String("O_CREAT")))
            return iCall;
    }
    *pqsWhyNot = QStringLiteral("no open made it:\n") + qslCalls.join(QLatin1Char('\n'));
    return 0;
}

// Starts the tool on big.txt under strace, held for 3 seconds
// inside its iCall-th openat().
void startHeldAt(QProcess &process, int iCall)
{
    process.start(QStringLiteral("strace"),
                  {QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-e"), QStringLiteral("trace=openat"),
                   QStringLiteral("-e"), QStringLiteral("inject=openat:delay_exit=3000000:when=%1").arg(iCall),
                   QStringLiteral(CODESHEET_EXE), QStringLiteral("big.txt")});
}

// Ends the tool, strace's only child, by SIGTERM, and waits for strace.
bool terminateTracedTool(QProcess &process)
{
    const QByteArray qbaChildren = readBytes(QStringLiteral("/proc/%1/task/%1/children").arg(process.processId()));
    const pid_t tool = pid_t(qbaChildren.trimmed().toInt());
    return tool > 0 && ::kill(tool, SIGTERM) == 0 && process.waitForFinished(30000);
}

} // namespace

void tst_SafetySignals::closedReaderDoesNotEndBatch()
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
    process.start(QStringLiteral("/bin/bash"),
                  {QStringLiteral("-c"), QStringLiteral("\"$@\" | head -n 1 >/dev/null; echo \"${PIPESTATUS[0]}\""),
                   QStringLiteral("bash"), QStringLiteral(CODESHEET_EXE), QStringLiteral("big.txt"),
                   QStringLiteral("a.txt"), QStringLiteral("b.txt")});
    QVERIFY(process.waitForFinished(120000));
    QCOMPARE(process.readAllStandardOutput(), QByteArray("0\n"));
    QCOMPARE(process.readAllStandardError(), QByteArray());
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_a.txt"))), sheet("A1,\r\n"));
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_b.txt"))), sheet("B1,\r\n"));
    QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("KX_big.txt"))).size(), qint64(sheet("AB,\r\n").size() + 100000 * 4));
}

void tst_SafetySignals::closedStandardStreams()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("a.txt")), manyWarnings(3)));
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("b.txt")), manyWarnings(3)));

    // Started with standard input, output and error closed: no file of the
    // tool's may take their numbers and receive its messages.
    QProcess process;
    prepareTool(process, dir.path());
    process.start(QStringLiteral("/bin/bash"),
                  {QStringLiteral("-c"), QStringLiteral("\"$@\" <&- >&- 2>&-; echo \"$?\" >status"), QStringLiteral("bash"),
                   QStringLiteral(CODESHEET_EXE), QStringLiteral("a.txt"), QStringLiteral("b.txt")});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("status"))), QByteArray("0\n"));
    const QByteArray qbaSheet = sheet("AB,\r\n1,\r\n1,\r\n1,\r\n");
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_a.txt"))), qbaSheet);
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_b.txt"))), qbaSheet);
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("a.txt"))), manyWarnings(3));
}

void tst_SafetySignals::interruptRemovesUnfinishedSheet_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("workbook");

    QTest::newRow("SIGINT") << int(SIGINT) << false;
    QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    QTest::newRow("SIGHUP") << int(SIGHUP) << false;
    QTest::newRow("SIGQUIT") << int(SIGQUIT) << false;
    QTest::newRow("SIGUSR1") << int(SIGUSR1) << false;
    QTest::newRow("SIGUSR2") << int(SIGUSR2) << false;
    QTest::newRow("SIGALRM") << int(SIGALRM) << false;
    QTest::newRow("SIGVTALRM") << int(SIGVTALRM) << false;
    QTest::newRow("SIGPROF") << int(SIGPROF) << false;
    QTest::newRow("SIGXCPU") << int(SIGXCPU) << false;
    QTest::newRow("SIGPOLL") << int(SIGPOLL) << false;
    QTest::newRow("SIGSTKFLT") << int(SIGSTKFLT) << false;
    QTest::newRow("SIGPWR") << int(SIGPWR) << false;
    for (int iSignal = SIGRTMIN; iSignal <= SIGRTMAX; ++iSignal)
        QTest::addRow("SIGRTMIN+%d", iSignal - SIGRTMIN) << iSignal << false;
    // A workbook under way beside the sheet, in its own folder.
    QTest::newRow("SIGINT with a workbook") << int(SIGINT) << true;
    QTest::newRow("SIGTERM with a workbook") << int(SIGTERM) << true;
    QTest::newRow("SIGHUP with a workbook") << int(SIGHUP) << true;
    // A sanitizer keeps its own handlers for the faults it reports.
#ifndef CODESHEET_SANITIZED
    QTest::newRow("SIGILL") << int(SIGILL) << false;
    QTest::newRow("SIGTRAP") << int(SIGTRAP) << false;
    QTest::newRow("SIGABRT") << int(SIGABRT) << false;
    QTest::newRow("SIGBUS") << int(SIGBUS) << false;
    QTest::newRow("SIGFPE") << int(SIGFPE) << false;
    QTest::newRow("SIGSEGV") << int(SIGSEGV) << false;
    QTest::newRow("SIGSYS") << int(SIGSYS) << false;
#endif
}

void tst_SafetySignals::interruptRemovesUnfinishedSheet()
{
    QFETCH(int, signal);
    QFETCH(bool, workbook);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("big.txt")), rowsThenWarnings()));
    const QByteArray qbaOldSheet = sheet("OLD,\r\n");
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("KX_big.txt")), qbaOldSheet));
    const QByteArray qbaOldBook = "an older workbook";
    if (workbook)
        QVERIFY(writeBytes(dir.filePath(QStringLiteral("KXW_big.txt.xlsx")), qbaOldBook));

    // Standard output is a FIFO nobody reads: once it is full the tool
    // blocks in the middle of its list, with the unfinished sheet open.
    const SilentConsole console;
    QVERIFY(console.isValid());

    QProcess process;
    prepareTool(process, dir.path());
    QProcessEnvironment environment = process.processEnvironment();
    environment.insert(QStringLiteral("CODESHEET_XLSX"), workbook ? QStringLiteral("1") : QStringLiteral("0"));
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(console.path());
    process.start(QStringLiteral(CODESHEET_EXE), {QStringLiteral("big.txt")});
    QVERIFY(process.waitForStarted(30000));
    // The list, the old sheet and the new one; the old workbook and the
    // folder of the new.
    QTRY_VERIFY_WITH_TIMEOUT(folderEntries(dir.path()).size() == (workbook ? 5 : 3), 30000);
    QCOMPARE(process.state(), QProcess::Running);
    QVERIFY(process.processId() > 0);

    QCOMPARE(::kill(pid_t(process.processId()), signal), 0);
    const bool bFinished = process.waitForFinished(30000);
    QVERIFY(bFinished);

    // Ended the signal's way, so that a shell sees the interrupt.
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    QCOMPARE(process.exitCode(), signal);
    QStringList qslLeft{QStringLiteral("KX_big.txt"), QStringLiteral("big.txt")};
    if (workbook) {
        qslLeft.prepend(QStringLiteral("KXW_big.txt.xlsx"));
        QCOMPARE(readBytes(dir.filePath(QStringLiteral("KXW_big.txt.xlsx"))), qbaOldBook);
    }
    QCOMPARE(folderEntries(dir.path()), qslLeft);
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_big.txt"))), qbaOldSheet);
}

// The moment between making the temporary sheet and registering it for
// clean-up: strace holds the tool there, inside the call that made the file,
// while the signal comes.
void tst_SafetySignals::interruptJustAfterTheSheetIsCreated()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("big.txt")), "A1\n"));
    QString qsWhyNot;
    const int iCreation = creatingOpen(dir.path(), QLatin1String("KX_big.txt."), &qsWhyNot);
    if (iCreation == 0)
        QSKIP(qPrintable(qsWhyNot));
    const QByteArray qbaOld = sheet("OLD,\r\n");
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("KX_big.txt")), qbaOld));

    QProcess process;
    prepareTracedTool(process, dir.path());
    startHeldAt(process, iCreation);
    QVERIFY(process.waitForStarted(30000));
    QTRY_VERIFY_WITH_TIMEOUT(folderEntries(dir.path()).size() == 3, 30000);
    QVERIFY(terminateTracedTool(process));

    QCOMPARE(folderEntries(dir.path()), QStringList({QStringLiteral("KX_big.txt"), QStringLiteral("big.txt")}));
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_big.txt"))), qbaOld);
}

// The library makes the workbook's file by name once every row is written:
// strace holds the tool inside that call while the signal comes. The file
// and its folder go, and the workbook before stays.
void tst_SafetySignals::interruptWhileTheWorkbookIsPacked()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("big.txt")), "A1\n"));
    qputenv("CODESHEET_XLSX", "1");
    QString qsWhyNot;
    const int iCreation = creatingOpen(dir.path(), QLatin1String("/book.xlsx"), &qsWhyNot);
    qunsetenv("CODESHEET_XLSX");
    if (iCreation == 0)
        QSKIP(qPrintable(qsWhyNot));
    const QByteArray qbaOldBook = "an older workbook";
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("KXW_big.txt.xlsx")), qbaOldBook));

    QProcess process;
    prepareTracedTool(process, dir.path());
    QProcessEnvironment environment = process.processEnvironment();
    environment.insert(QStringLiteral("CODESHEET_XLSX"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    startHeldAt(process, iCreation);
    QVERIFY(process.waitForStarted(30000));
    // Held there: the sheet in place, the workbook's file in its folder.
    const auto bookMade = [&dir]() {
        for (const QString &qsEntry : folderEntries(dir.path())) {
            if (qsEntry.startsWith(QLatin1String("KXW_big.txt.xlsx."))
                && QFileInfo::exists(dir.filePath(qsEntry + QLatin1String("/book.xlsx"))))
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(bookMade(), 30000);
    // A folder nobody else may add a link to while the library opens its
    // file by name.
    const QString qsFolder = dir.filePath(folderEntries(dir.path()).filter(QStringLiteral("KXW_big.txt.xlsx.")).value(0));
    struct stat folderStat;
    QCOMPARE(::lstat(QFile::encodeName(qsFolder).constData(), &folderStat), 0);
    QVERIFY(S_ISDIR(folderStat.st_mode));
    QCOMPARE(folderStat.st_mode & 07777, mode_t(0700));
    QVERIFY(terminateTracedTool(process));

    QCOMPARE(folderEntries(dir.path()),
             QStringList({QStringLiteral("KXW_big.txt.xlsx"), QStringLiteral("KX_big.txt"), QStringLiteral("big.txt")}));
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KXW_big.txt.xlsx"))), qbaOldBook);
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_big.txt"))), sheet("A1,\r\n"));
}

// The working folder renamed while the sheet is written: the unfinished
// file goes with it, and is removed there.
void tst_SafetySignals::interruptAfterTheFolderMoved()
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
    QVERIFY(QDir(dir.path()).rename(QStringLiteral("work"), QStringLiteral("moved")));
    QCOMPARE(::kill(pid_t(process.processId()), SIGTERM), 0);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    QCOMPARE(folderEntries(dir.filePath(QStringLiteral("moved"))), QStringList{QStringLiteral("big.txt")});
}

void tst_SafetySignals::signalIgnoredAtStartStaysIgnored_data()
{
    QTest::addColumn<QString>("trap");
    QTest::addColumn<int>("signal");

    // nohup, and a background job of a script.
    QTest::newRow("SIGHUP under nohup") << QStringLiteral("HUP") << int(SIGHUP);
    QTest::newRow("SIGINT in the background") << QStringLiteral("INT") << int(SIGINT);
    QTest::newRow("SIGTERM") << QStringLiteral("TERM") << int(SIGTERM);
}

void tst_SafetySignals::signalIgnoredAtStartStaysIgnored()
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
    QVERIFY(startBlockedTool(process, dir.path(), console, QStringLiteral("trap '' %1; ").arg(trap)));
    QCOMPARE(::kill(pid_t(process.processId()), signal), 0);
    QVERIFY(console.drainUntilFinished(process));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QByteArray qbaRows = qbaList;
    qbaRows.replace("\n", ",\r\n");
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_big.txt"))), sheet(qbaRows));
    QCOMPARE(folderEntries(dir.path()), QStringList({QStringLiteral("KX_big.txt"), QStringLiteral("big.txt")}));
}

QTEST_GUILESS_MAIN(tst_SafetySignals)
#include "tst_safety_signals.moc"
