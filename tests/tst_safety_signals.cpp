#include "support/safety_support.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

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
    void interruptWhileAMarkedSheetIsKept();
    void interruptWhileAnOldWorkbookIsKept();
    void interruptWritesTheMessagesThatWaited();
    void eachListsMessagesAreOutWhenItIsDone();
    void interruptAfterTheFolderMoved();
    void signalIgnoredAtStartStaysIgnored_data();
    void signalIgnoredAtStartStaysIgnored();
};

namespace {

// Which openat() of a run in qsDir makes a file whose name holds qsName,
// counted as strace counts them; 0, with the reason, where strace cannot
// tell.
int creatingOpen(const QString &qsDir, const QLatin1String &name, const RunOptions &options, QString *pqsWhyNot)
{
    const Run run = traceTool(qsDir, QStringLiteral("openat"), QStringLiteral("big.txt"), options);
    *pqsWhyNot = run.qsWhyNot;
    if (!run.qsWhyNot.isEmpty())
        return 0;
    int iCall = 0;
    for (const QString &qsCall : run.qslTrace) {
        if (!qsCall.startsWith(QLatin1String("openat(")))
            continue;
        ++iCall;
        if (qsCall.contains(name) && qsCall.contains(QLatin1String("O_CREAT")))
            return iCall;
    }
    *pqsWhyNot = QStringLiteral("no open made it:\n") + run.qslTrace.join(QLatin1Char('\n'));
    return 0;
}

// Writes a one-code big.txt in qsDir and sets the options to hold the tool
// for 3 seconds inside the openat() that makes the file whose name holds
// qsName: time enough for a signal to be on its way when the call returns.
// False, with the reason, where strace cannot hold it there.
bool holdWhereMade(const QString &qsDir, const QLatin1String &name, RunOptions *pOptions, QString *pqsWhyNot)
{
    if (!writeBytes(qsDir + QStringLiteral("/big.txt"), "A1\n")) {
        *pqsWhyNot = QStringLiteral("no list");
        return false;
    }
    const int iCall = creatingOpen(qsDir, name, *pOptions, pqsWhyNot);
    pOptions->qslStrace = QStringList{QStringLiteral("-e"), QStringLiteral("trace=openat"), QStringLiteral("-e"),
                                      QStringLiteral("inject=openat:delay_exit=3000000:when=%1").arg(iCall)};
    return iCall > 0;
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
    RunOptions options;
    options.qsShell = QStringLiteral("\"$@\" | head -n 1 >/dev/null; exit \"${PIPESTATUS[0]}\"");
    const Run run = runTool(dir.path(), {QStringLiteral("big.txt"), QStringLiteral("a.txt"), QStringLiteral("b.txt")}, options);
    QVERIFY2(run.bFinished && run.iExitCode == 0, qPrintable(failureText(run)));
    QCOMPARE(run.qbaOut, QByteArray());
    QCOMPARE(run.qbaErr, QByteArray());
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
    RunOptions options;
    options.qsShell = QStringLiteral("\"$@\" <&- >&- 2>&-");
    const Run run = runTool(dir.path(), {QStringLiteral("a.txt"), QStringLiteral("b.txt")}, options);
    QVERIFY2(run.bFinished && run.iExitCode == 0, qPrintable(failureText(run)));
    QCOMPARE(run.qbaOut + run.qbaErr, QByteArray());
    const QByteArray qbaSheet = sheet("AB,\r\n1,\r\n1,\r\n1,\r\n");
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_a.txt"))), qbaSheet);
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_b.txt"))), qbaSheet);
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("a.txt"))), manyWarnings(3));
}

void tst_SafetySignals::interruptRemovesUnfinishedSheet_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("workbook");

    // Every other signal that ends a process gets the same handler, which
    // tst_kx_platform checks in-process.
    QTest::newRow("SIGINT") << int(SIGINT) << false;
    QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    QTest::newRow("SIGHUP") << int(SIGHUP) << false;
    // A workbook under way beside the sheet, in its own folder.
    QTest::newRow("SIGINT with a workbook") << int(SIGINT) << true;
    QTest::newRow("SIGTERM with a workbook") << int(SIGTERM) << true;
    QTest::newRow("SIGHUP with a workbook") << int(SIGHUP) << true;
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
    RunOptions options = workbookOptions(workbook);
    options.bUnreadConsole = true;
    TestProcess process(QStringLiteral(CODESHEET_EXE), options);
    // The list, the old sheet and the new one; the old workbook and the
    // folder of the new.
    QVERIFY(startOnBigList(process, dir.path(), workbook ? 5 : 3));
    QVERIFY(process.signal(signal));
    const Run run = process.finish();
    QVERIFY(run.bFinished);

    // Ended the signal's way, so that a shell sees the interrupt.
    QCOMPARE(run.iSignal, signal);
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
    RunOptions options;
    QString qsWhyNot;
    if (!holdWhereMade(dir.path(), QLatin1String("KX_big.txt."), &options, &qsWhyNot))
        QSKIP(qPrintable(qsWhyNot));
    const QByteArray qbaOld = sheet("OLD,\r\n");
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("KX_big.txt")), qbaOld));

    TestProcess process(QStringLiteral(CODESHEET_EXE), options);
    QVERIFY(startOnBigList(process, dir.path(), 3));
    QVERIFY(process.signal(SIGTERM));
    QVERIFY(process.finish().bFinished);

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
    RunOptions options = workbookOptions();
    QString qsWhyNot;
    if (!holdWhereMade(dir.path(), QLatin1String("/book.xlsx"), &options, &qsWhyNot))
        QSKIP(qPrintable(qsWhyNot));
    const QByteArray qbaOldBook = "an older workbook";
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("KXW_big.txt.xlsx")), qbaOldBook));

    TestProcess process(QStringLiteral(CODESHEET_EXE), options);
    QVERIFY(process.start(dir.path(), {QStringLiteral("big.txt")}));
    // Held there: the sheet in place, the workbook's file in its folder.
    const auto bookMade = [&dir]() {
        for (const QString &qsEntry : folderEntries(dir.path())) {
            if (qsEntry.startsWith(QLatin1String("KXW_~"))
                && QFileInfo::exists(dir.filePath(qsEntry + QLatin1String("/book.xlsx"))))
                return true;
        }
        return false;
    };
    QVERIFY(process.waitUntil(bookMade));
    // A folder nobody else may add a link to while the library opens its
    // file by name.
    // Named in ASCII whatever the list is called, since on Windows the
    // library opens the file by a name in the ANSI code page.
    const QString qsName = folderEntries(dir.path()).filter(QStringLiteral("KXW_~")).value(0);
    QVERIFY2(QRegularExpression(QStringLiteral("^KXW_~[a-z0-9]{8}\\.tmp$")).match(qsName).hasMatch(), qPrintable(qsName));
    const QString qsFolder = dir.filePath(qsName);
    struct stat folderStat;
    QCOMPARE(::lstat(QFile::encodeName(qsFolder).constData(), &folderStat), 0);
    QVERIFY(S_ISDIR(folderStat.st_mode));
    QCOMPARE(folderStat.st_mode & 07777, mode_t(0700));
    QVERIFY(process.signal(SIGTERM));
    QVERIFY(process.finish().bFinished);

    QCOMPARE(folderEntries(dir.path()),
             QStringList({QStringLiteral("KXW_big.txt.xlsx"), QStringLiteral("KX_big.txt"), QStringLiteral("big.txt")}));
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KXW_big.txt.xlsx"))), qbaOldBook);
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_big.txt"))), sheet("A1,\r\n"));
}

// A marked sheet is kept by a second name before the new sheet takes its
// place: strace holds the tool just after that link while the signal comes.
// The old sheet is whole under both names, and no temporary file is left.
void tst_SafetySignals::interruptWhileAMarkedSheetIsKept()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("big.txt")), "A1\n"));
    const QByteArray qbaMarked = sheet("A1,\xE6\x98\xAF\r\n");
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("KX_big.txt")), qbaMarked));
    const QString qsKept = dir.filePath(QStringLiteral("KX_big.txt.old-1.csv"));

    RunOptions options;
    options.qslStrace = QStringList{QStringLiteral("-e"), QStringLiteral("trace=link,linkat"), QStringLiteral("-e"),
                                    QStringLiteral("inject=link,linkat:delay_exit=3000000:when=1")};
    TestProcess process(QStringLiteral(CODESHEET_EXE), options);
    QVERIFY(process.start(dir.path(), {QStringLiteral("big.txt")}));
    if (!process.waitUntil([&qsKept]() { return QFileInfo::exists(qsKept); }))
        QSKIP("strace could not hold the tool at the link");
    QVERIFY(process.signal(SIGTERM));
    QVERIFY(process.finish().bFinished);

    QCOMPARE(folderEntries(dir.path()),
             QStringList({QStringLiteral("KX_big.txt"), QStringLiteral("KX_big.txt.old-1.csv"), QStringLiteral("big.txt")}));
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_big.txt"))), qbaMarked);
    QCOMPARE(readBytes(qsKept), qbaMarked);
}

// The same while the old workbook is kept: its folder goes with the
// interrupt, the old workbook stays under its name and the kept one.
void tst_SafetySignals::interruptWhileAnOldWorkbookIsKept()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("big.txt")), "A1\n"));
    // No workbook: it is kept whatever the run finds in it.
    const QByteArray qbaOldBook = "an older workbook";
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("KXW_big.txt.xlsx")), qbaOldBook));
    const QString qsKept = dir.filePath(QStringLiteral("KXW_big.txt.xlsx.old-1.xlsx"));

    RunOptions options = workbookOptions();
    options.qslStrace = QStringList{QStringLiteral("-f"), QStringLiteral("-e"), QStringLiteral("trace=link,linkat"),
                                    QStringLiteral("-e"), QStringLiteral("inject=link,linkat:delay_exit=3000000:when=1")};
    TestProcess process(QStringLiteral(CODESHEET_EXE), options);
    QVERIFY(process.start(dir.path(), {QStringLiteral("big.txt")}));
    if (!process.waitUntil([&qsKept]() { return QFileInfo::exists(qsKept); }))
        QSKIP("strace could not hold the tool at the link");
    QVERIFY(process.signal(SIGTERM));
    QVERIFY(process.finish().bFinished);

    QCOMPARE(folderEntries(dir.path()),
             QStringList({QStringLiteral("KXW_big.txt.xlsx"), QStringLiteral("KXW_big.txt.xlsx.old-1.xlsx"),
                          QStringLiteral("KX_big.txt"), QStringLiteral("big.txt")}));
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KXW_big.txt.xlsx"))), qbaOldBook);
    QCOMPARE(readBytes(qsKept), qbaOldBook);
}

// To a pipe the messages wait in a buffer; an interrupt before the list is
// done writes them all the same, once its clean-up is done.
void tst_SafetySignals::interruptWritesTheMessagesThatWaited()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("big.txt")), manyWarnings(100)));
    RunOptions options;
    options.qslStrace = QStringList{QStringLiteral("-e"), QStringLiteral("trace=fdatasync"), QStringLiteral("-e"),
                                    QStringLiteral("inject=fdatasync:delay_exit=3000000:when=1")};
    TestProcess process(QStringLiteral(CODESHEET_EXE), options);
    QVERIFY(process.start(dir.path(), {QStringLiteral("big.txt")}));
    // The sheet's file is made at its first rows; a hundred lines later the
    // program is held in the sheet's sync.
    if (!process.waitUntil([&dir]() { return folderEntries(dir.path()).size() == 2; }))
        QSKIP("strace could not hold the tool at the sync");
    QTest::qWait(1000);
    QVERIFY(process.signal(SIGTERM));
    const Run run = process.finish();
    QVERIFY(run.bFinished);
    QByteArray qbaWarnings;
    for (int i = 1; i <= 100; ++i)
        qbaWarnings += warning(i, "1", "big.txt");
    QCOMPARE(run.qbaOut, qbaWarnings);
    QCOMPARE(folderEntries(dir.path()), QStringList{QStringLiteral("big.txt")});
}

// A list's messages are out once it is done, while the next one is held.
void tst_SafetySignals::eachListsMessagesAreOutWhenItIsDone()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("a.txt")), manyWarnings(3)));
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("b.txt")), "B1\n"));
    // The sheet of b.txt is the second file the run makes.
    RunOptions options;
    options.qslStrace = QStringList{QStringLiteral("-e"), QStringLiteral("trace=fdatasync"), QStringLiteral("-e"),
                                    QStringLiteral("inject=fdatasync:delay_exit=4000000:when=2")};
    TestProcess process(QStringLiteral(CODESHEET_EXE), options);
    QVERIFY(process.start(dir.path(), {QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
    const QByteArray qbaFirst = warning(1, "1", "a.txt") + warning(2, "1", "a.txt") + warning(3, "1", "a.txt")
        + success("a.txt");
    QVERIFY2(process.waitForOutput(qbaFirst, 3000), "a.txt's messages waited for b.txt");
    const Run run = process.finish();
    if (!run.qsWhyNot.isEmpty())
        QSKIP(qPrintable(run.qsWhyNot));
    QCOMPARE(run.qbaOut, qbaFirst + success("b.txt"));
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
    RunOptions options;
    options.bUnreadConsole = true;
    TestProcess process(QStringLiteral(CODESHEET_EXE), options);
    QVERIFY(startOnBigList(process, qsWork, 2));
    QVERIFY(QDir(dir.path()).rename(QStringLiteral("work"), QStringLiteral("moved")));
    QVERIFY(process.signal(SIGTERM));
    const Run run = process.finish();
    QVERIFY(run.bFinished);
    QCOMPARE(run.iSignal, int(SIGTERM));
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
    RunOptions options;
    options.bUnreadConsole = true;
    options.qsShell = QStringLiteral("trap '' %1; exec \"$@\"").arg(trap);
    TestProcess process(QStringLiteral(CODESHEET_EXE), options);
    QVERIFY(startOnBigList(process, dir.path(), 2));
    QVERIFY(process.signal(signal));
    const Run run = process.finish();
    QVERIFY2(run.bFinished && run.iExitCode == 0, qPrintable(failureText(run).left(2000)));
    QByteArray qbaRows = qbaList;
    qbaRows.replace("\n", ",\r\n");
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_big.txt"))), sheet(qbaRows));
    QCOMPARE(folderEntries(dir.path()), QStringList({QStringLiteral("KX_big.txt"), QStringLiteral("big.txt")}));
}

QTEST_GUILESS_MAIN(tst_SafetySignals)
#include "tst_safety_signals.moc"
