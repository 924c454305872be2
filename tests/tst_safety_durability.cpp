#include "support/safety_support.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

// Durability under injected failures: what can fail is done before the old sheet is replaced, the
// sheet and its name are on disk before success is said, and each message reaches the console
// whole.
class tst_SafetyDurability : public QObject
{
    Q_OBJECT

private slots:
    void syncFailures_data();
    void syncFailures();
    void failedSheetGoesAtOnce();
    void folderSyncedBeforeSuccess();
    void messagesInLargePieces();
    void oldListIsReadOnce();
    void listBeingWritten_data();
    void listBeingWritten();
    void timesMovingWhileCompared();
};

void tst_SafetyDurability::syncFailures_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<bool>("replaced");
    // Whether a workbook is written too, whose calls come second.
    QTest::addColumn<bool>("workbook");

    // Before the rename the old file stays; after it the new one is there.
    QTest::newRow("the sheet's data") << "fdatasync" << false << false;
    QTest::newRow("the folder's entries") << "fsync" << true << false;
    QTest::newRow("the workbook's data") << "fdatasync" << false << true;
    QTest::newRow("the folder's entries after the workbook") << "fsync" << true << true;
}

void tst_SafetyDurability::syncFailures()
{
    QFETCH(QString, call);
    QFETCH(bool, replaced);
    QFETCH(bool, workbook);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("a.txt")), "A1\n"));
    const QByteArray qbaOld = sheet("OLD,\r\n");
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("KX_a.txt")), qbaOld));
    const QByteArray qbaOldBook = "an older workbook";
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("KXW_a.txt.xlsx")), qbaOldBook));
    RunOptions options = workbookOptions(workbook);
    options.qslStrace = QStringList{
        QStringLiteral("-f"), QStringLiteral("-e"),
        QStringLiteral("inject=%1:error=EIO:when=%2").arg(call, workbook ? QStringLiteral("2") : QStringLiteral("1+"))};
    const Run run = runTool(dir.path(), {QStringLiteral("a.txt")}, options);
    if (!run.qsWhyNot.isEmpty())
        QSKIP(qPrintable(run.qsWhyNot));
    QVERIFY2(run.bFinished && run.iExitCode == 0, qPrintable(failureText(run)));
    const QStringList qslEntries{QStringLiteral("KXW_a.txt.xlsx"), QStringLiteral("KX_a.txt"), QStringLiteral("a.txt")};
    if (workbook) {
        // The sheet is in place; only the workbook meets the failure.
        QCOMPARE(run.qbaOut,
                 success("a.txt")
                     + (replaced ? workbookKept("KXW_a.txt.xlsx.old-1.xlsx", "KXW_a.txt.xlsx", "不是能读的工作簿")
                               + notDurable("KXW_a.txt.xlsx", "Input/output error")
                                 : workbookFailure("KXW_a.txt.xlsx", "Input/output error")));
        QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_a.txt"))), sheet("A1,\r\n"));
        const QByteArray qbaBook = readBytes(dir.filePath(QStringLiteral("KXW_a.txt.xlsx")));
        QVERIFY(replaced ? qbaBook.startsWith("PK\x03\x04") : qbaBook == qbaOldBook);
        // What stood there was no workbook: once replaced, it is kept.
        if (replaced) {
            QCOMPARE(readBytes(dir.filePath(QStringLiteral("KXW_a.txt.xlsx.old-1.xlsx"))), qbaOldBook);
            QCOMPARE(folderEntries(dir.path()), QStringList({"KXW_a.txt.xlsx", "KXW_a.txt.xlsx.old-1.xlsx", "KX_a.txt", "a.txt"}));
        } else {
            QCOMPARE(folderEntries(dir.path()), qslEntries);
        }
        return;
    }
    QCOMPARE(run.qbaOut, replaced ? success("a.txt") + notDurable("KX_a.txt", "Input/output error")
                                                       : writeFailure("KX_a.txt", "Input/output error"));
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_a.txt"))), replaced ? sheet("A1,\r\n") : qbaOld);
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KXW_a.txt.xlsx"))), qbaOldBook);
    QCOMPARE(folderEntries(dir.path()), qslEntries);
}

// A full disk: the unfinished sheet's space is freed when the write fails,
// not once the rest of the list has been read and warned about.
void tst_SafetyDurability::failedSheetGoesAtOnce()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray qbaList = rowsThenWarnings();
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("big.txt")), qbaList));

    // 512 KiB: writing the first piece out fails. Standard output is a FIFO
    // nobody reads, so the tool then blocks among the warnings.
    RunOptions options;
    options.iFileSizeLimitKiB = 512;
    options.bUnreadConsole = true;
    TestProcess process(QStringLiteral(CODESHEET_EXE), options);
    QVERIFY(process.start(dir.path(), {QStringLiteral("big.txt")}));
    // Blocked once the pipe is full and the tool has stopped reading the list.
    QVERIFY(process.waitUntil([&process] { return process.consoleIsFull(); }));
    const QStringList qslWhileBlocked = folderEntries(dir.path());
    process.kill();
    QCOMPARE(qslWhileBlocked, QStringList{QStringLiteral("big.txt")});
}

void tst_SafetyDurability::folderSyncedBeforeSuccess()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("a.txt")), "A1\n"));
    const Run run = traceTool(dir.path(), QStringLiteral("fsync,fdatasync,rename,renameat,renameat2,write"), QStringLiteral("a.txt"));
    if (!run.qsWhyNot.isEmpty())
        QSKIP(qPrintable(run.qsWhyNot));
    QVERIFY2(run.bFinished && run.iExitCode == 0, qPrintable(failureText(run)));
    const QStringList &qslCalls = run.qslTrace;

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
    const int iDataSync = position(QStringLiteral("^f(data)?sync\\(\\d+<.*/KX_a\\.txt\\..{6}>\\) = 0"));
    const int iRename = position(QStringLiteral("^rename(at2?)?\\(.*KX_a\\.txt\\..{6}\".*\"KX_a\\.txt\".* = 0"));
    const int iFolderSync = position(QStringLiteral("^fsync\\(\\d+<") + QRegularExpression::escape(QDir(dir.path()).canonicalPath())
                                     + QStringLiteral(">\\) = 0"));
    const int iSuccess = position(QStringLiteral("^write\\(1<.*KX_a\\.txt"));
    QVERIFY2(iDataSync >= 0 && iRename > iDataSync && iFolderSync > iRename && iSuccess > iFolderSync,
             qPrintable(qslCalls.join(QLatin1Char('\n'))));
}

void tst_SafetyDurability::messagesInLargePieces()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("codes.txt")), manyWarnings(5000)));
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("b.txt")), "B1\n"));
    const Run run = traceTool(dir.path(), QStringLiteral("write,%stat,statx"), QStringLiteral("codes.txt"));
    if (!run.qsWhyNot.isEmpty())
        QSKIP(qPrintable(run.qsWhyNot));
    QVERIFY2(run.bFinished && run.iExitCode == 0, qPrintable(failureText(run)));

    // Standard output is a pipe here: the messages go in pieces of 64 KiB,
    // the last one when the list is done with; no message sets up a stream
    // or asks about the file anew.
    int iOutputWrites = 0;
    qint64 iOutputBytes = 0;
    int iStatusCalls = 0;
    for (const QString &qsCall : run.qslTrace) {
        if (qsCall.startsWith(QLatin1String("write(1<"))) {
            ++iOutputWrites;
            iOutputBytes += qsCall.section(QLatin1String(" = "), -1).toLongLong();
        }
        iStatusCalls += qsCall.contains(QLatin1String("stat")) && !qsCall.startsWith(QLatin1String("write("));
    }
    QVERIFY2(iOutputBytes > qint64(5000) * 40, qPrintable(QString::number(iOutputBytes)));
    QVERIFY2(iOutputWrites <= iOutputBytes / 65536 + 1, qPrintable(QString::number(iOutputWrites)));
    QVERIFY2(iStatusCalls < 100, qPrintable(QString::number(iStatusCalls)));
}

// A list that no one changed for a while is read once (its first bytes
// twice, to tell its encoding): only a list changed within the last moments
// is read again to compare.
void tst_SafetyDurability::oldListIsReadOnce()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString qsList = dir.filePath(QStringLiteral("a.txt"));
    const QByteArray qbaList = QByteArray("A0000001\n").repeated(1 << 17);
    QVERIFY(writeBytes(qsList, qbaList));
    {
        QFile list(qsList);
        QVERIFY(list.open(QIODevice::ReadWrite));
        QVERIFY(list.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    }
    // Its change time moved with the line above: a while for it to age.
    QTest::qWait(3500);
    const Run run = traceTool(dir.path(), QStringLiteral("read,pread64"), QStringLiteral("a.txt"));
    if (!run.qsWhyNot.isEmpty())
        QSKIP(qPrintable(run.qsWhyNot));
    QVERIFY2(run.bFinished && run.qbaOut == success("a.txt"), qPrintable(failureText(run)));
    qint64 iRead = 0;
    for (const QString &qsCall : run.qslTrace) {
        if (qsCall.contains(QLatin1String("a.txt>")))
            iRead += qMax<qint64>(0, qsCall.section(QLatin1String(" = "), -1).toLongLong());
    }
    QVERIFY2(iRead >= qbaList.size() && iRead <= qbaList.size() + (1 << 16),
             qPrintable(QStringLiteral("%1 bytes read of %2").arg(iRead).arg(qbaList.size())));
}

void tst_SafetyDurability::listBeingWritten_data()
{
    // How the other program holds the list, for how long (seconds), and
    // whether the tool runs as another user, who may take no lease on it.
    QTest::addColumn<QString>("mode");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<bool>("unprivileged");
    QTest::addColumn<bool>("converted");

    QTest::newRow("open for writing past the wait") << "r+b" << 5.0 << false << false;
    QTest::newRow("open for writing a moment") << "r+b" << 1.0 << false << true;
    QTest::newRow("open for reading") << "rb" << 3.0 << false << true;
    // No lease: an old list is read at once, and compared afterwards.
    QTest::newRow("no lease to be had") << "r+b" << 3.0 << true << true;
}

// A list that another program still holds open for writing is read once it
// lets go, or refused: its bytes may be half old, half new.
void tst_SafetyDurability::listBeingWritten()
{
    QFETCH(QString, mode);
    QFETCH(double, seconds);
    QFETCH(bool, unprivileged);
    QFETCH(bool, converted);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString qsList = dir.filePath(QStringLiteral("a.txt"));
    QVERIFY(writeBytes(qsList, "A1\nA2\n"));
    // Old enough that no time of it falls within the racy window.
    {
        QFile list(qsList);
        QVERIFY(list.open(QIODevice::ReadWrite));
        QVERIFY(list.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    }
    QVERIFY(QFile::setPermissions(qsList, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    QVERIFY(QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) | QFile::ExeOther | QFile::WriteOther
                                                  | QFile::ReadOther));

    RunOptions holderOptions;
    holderOptions.iTimeoutMs = 20000;
    TestProcess holder(pythonProgram(), holderOptions);
    QVERIFY(holder.start(dir.path(), {QStringLiteral("-c"),
                                      QStringLiteral("import sys, time\n"
                                                     "f = open(sys.argv[1], sys.argv[2])\n"
                                                     "print('held', flush=True)\n"
                                                     "time.sleep(float(sys.argv[3]))\n"),
                                      qsList, mode, QString::number(seconds)}));
    QVERIFY(holder.waitForOutput("held"));
    RunOptions options;
    options.bUnprivileged = unprivileged;
    if (unprivileged && !canDropPrivileges())
        QSKIP("cannot run as another user here");
    const Run run = runTool(dir.path(), {QStringLiteral("a.txt")}, options);
    (void)holder.finish();
    QVERIFY2(run.bFinished && run.iExitCode == 0, qPrintable(failureText(run)));
    if (converted) {
        QCOMPARE(run.qbaOut, success("a.txt"));
        QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_a.txt"))), sheet("A1,\r\nA2,\r\n"));
    } else {
        QCOMPARE(run.qbaOut, beingWrittenMessage("a.txt"));
        QCOMPARE(folderEntries(dir.path()), QStringList{QStringLiteral("a.txt")});
    }
}

// Equal bytes prove nothing while the list's times move: another program
// that keeps changing the list's rights through every comparison has it
// refused as changed, where one comparison would have passed it.
void tst_SafetyDurability::timesMovingWhileCompared()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString qsList = dir.filePath(QStringLiteral("a.txt"));
    QByteArray qbaList;
    for (int i = 0; i < 20000; ++i)
        qbaList += "K" + QByteArray::number(10000000 + i) + "\r\n";
    QVERIFY(writeBytes(qsList, qbaList));

    RunOptions holderOptions;
    holderOptions.iTimeoutMs = 60000;
    TestProcess changer(pythonProgram(), holderOptions);
    QVERIFY(changer.start(dir.path(), {QStringLiteral("-c"),
                                       QStringLiteral("import os, sys, time\n"
                                                      "print('changing', flush=True)\n"
                                                      "end = time.time() + 30\n"
                                                      "while time.time() < end and not os.path.exists(sys.argv[2]):\n"
                                                      "    os.chmod(sys.argv[1], 0o600)\n"
                                                      "    os.chmod(sys.argv[1], 0o644)\n"),
                                       qsList, dir.filePath(QStringLiteral("stop"))}));
    QVERIFY(changer.waitForOutput("changing"));
    // Each look at the list's times waits a while first, in which the
    // changer surely runs, however busy the machine.
    RunOptions options;
    options.qslStrace = QStringList{QStringLiteral("-e"), QStringLiteral("trace=fstat,newfstatat,statx"),
                                    QStringLiteral("-e"),
                                    QStringLiteral("inject=fstat,newfstatat,statx:delay_enter=50000")};
    const Run run = runTool(dir.path(), {QStringLiteral("a.txt")}, options);
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("stop")), ""));
    (void)changer.finish();
    if (!run.qsWhyNot.isEmpty())
        QSKIP(qPrintable(run.qsWhyNot));
    QVERIFY2(run.bFinished && run.iExitCode == 0, qPrintable(failureText(run)));
    QCOMPARE(run.qbaOut, changedMessage("a.txt"));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("KX_a.txt"))));

    // Once the rights stand still, the same list is converted.
    const Run again = runTool(dir.path(), {QStringLiteral("a.txt")});
    QCOMPARE(again.qbaOut, success("a.txt"));
}

QTEST_GUILESS_MAIN(tst_SafetyDurability)
#include "tst_safety_durability.moc"
