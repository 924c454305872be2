#include "support/safety_support.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

// Limits: descriptors, memory and huge lines end at most the one list they hit.
class tst_SafetyLimits : public QObject
{
    Q_OBJECT

private slots:
    void manyListsUnderDescriptorLimit_data();
    void manyListsUnderDescriptorLimit();
    void workbookBeyondFileSizeLimit();
    void workbookZipBeyondFileSizeLimit();
    void longWarnedCodeInBoundedMemory();
    void outOfMemoryEndsOnlyThatList();
};

void tst_SafetyLimits::manyListsUnderDescriptorLimit_data()
{
    QTest::addColumn<bool>("workbooks");
    QTest::newRow("sheets") << false;
    QTest::newRow("sheets and workbooks") << true;
}

// No descriptor outlives its list: a batch of many lists under a small
// limit converts every one.
void tst_SafetyLimits::manyListsUnderDescriptorLimit()
{
    QFETCH(bool, workbooks);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList qslLists;
    QByteArray qbaExpected;
    for (int i = 0; i < 60; ++i) {
        const QString qsName = QStringLiteral("list%1.txt").arg(i);
        QVERIFY(writeBytes(dir.filePath(qsName), "A1\n"));
        qslLists.append(qsName);
        qbaExpected += success(qsName.toUtf8());
    }
    RunOptions options = workbookOptions(workbooks);
    options.iOpenFilesLimit = 32;
    const Run run = runTool(dir.path(), qslLists, options);
    QVERIFY2(run.bFinished && run.iExitCode == 0, qPrintable(failureText(run)));
    QCOMPARE(run.qbaOut, qbaExpected);
    for (const QString &qsName : qAsConst(qslLists)) {
        QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_") + qsName)), sheet("A1,\r\n"));
        QCOMPARE(QFileInfo::exists(dir.filePath(QStringLiteral("KXW_") + qsName + QStringLiteral(".xlsx"))), workbooks);
    }
}

// The library keeps each worksheet in a temporary file whose writes it does
// not check: a file size limit (as a full temporary folder) cuts it short
// while the sheet and the zip stay small. The workbook is then refused as
// incomplete, not written with rows missing, and the one before stays.
void tst_SafetyLimits::workbookBeyondFileSizeLimit()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("big.txt")), numberedCodes(200000)));
    const QByteArray qbaOldBook = "an older workbook";
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("KXW_big.txt.xlsx")), qbaOldBook));

    RunOptions options = workbookOptions();
    // The sheet takes 2.2 MB and the zip less; the worksheet's XML many times that.
    options.iFileSizeLimitKiB = 6 * 1024;
    const Run run = runTool(dir.path(), {QStringLiteral("big.txt")}, options);
    QVERIFY2(run.bFinished && run.iExitCode == 0, qPrintable(failureText(run)));
    const QByteArray qbaReason = "写入的工作簿不完整, 临时文件夹 " + QDir::toNativeSeparators(QDir::tempPath()).toUtf8() + " 可能已满";
    QVERIFY2(run.qbaOut == success("big.txt") + workbookFailure("KXW_big.txt.xlsx", qbaReason), qPrintable(failureText(run)));
    // Nothing of the library's own reaches the user.
    QCOMPARE(run.qbaErr, QByteArray());
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KXW_big.txt.xlsx"))), qbaOldBook);
    QCOMPARE(folderEntries(dir.path()),
             QStringList({QStringLiteral("KXW_big.txt.xlsx"), QStringLiteral("KX_big.txt"), QStringLiteral("big.txt")}));
}

// A list of one code: its sheet is a few bytes, its zip some kilobytes, so
// that the library's own write of the zip fails. That failure reaches the
// user as the program's warning with the system's reason, and nothing of the
// library's (its lines in English, an internal path) reaches standard error.
void tst_SafetyLimits::workbookZipBeyondFileSizeLimit()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("one.txt")), "A1\n"));
    const QByteArray qbaOldBook = "an older workbook";
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("KXW_one.txt.xlsx")), qbaOldBook));

    RunOptions options = workbookOptions();
    options.iFileSizeLimitKiB = 2;
    const Run run = runTool(dir.path(), {QStringLiteral("one.txt")}, options);
    QVERIFY2(run.bFinished && run.iExitCode == 0, qPrintable(failureText(run)));
    QVERIFY2(run.qbaOut == success("one.txt") + workbookFailure("KXW_one.txt.xlsx", "File too large"),
             qPrintable(failureText(run)));
    QCOMPARE(run.qbaErr, QByteArray());
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KXW_one.txt.xlsx"))), qbaOldBook);
    QCOMPARE(folderEntries(dir.path()),
             QStringList({QStringLiteral("KXW_one.txt.xlsx"), QStringLiteral("KX_one.txt"), QStringLiteral("one.txt")}));
}

void tst_SafetyLimits::longWarnedCodeInBoundedMemory()
{
#ifdef CODESHEET_SANITIZED
    QSKIP("the sanitizers' shadow memory and quarantine are counted too");
#endif
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const int iCodeSize = 50 * 1000 * 1000;
    const QByteArray qbaCode(iCodeSize, 'L');
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("long.txt")), "AB\n" + qbaCode + "\n"));

    RunOptions options;
    options.iTimeoutMs = 300000;
    options.bPeakMemory = true;
    const Run run = runTool(dir.path(), {QStringLiteral("long.txt")}, options);
    QVERIFY2(run.bFinished && run.iExitCode == 0 && run.iPeakKiB > 0, qPrintable(failureText(run).left(2000)));
    const qint64 iPeakBytes = run.iPeakKiB * 1024;
    const qint64 iBound = 5LL * iCodeSize + 64LL * 1024 * 1024;
    QVERIFY2(iPeakBytes < iBound, qPrintable(QStringLiteral("peak %1 MB").arg(iPeakBytes / 1000000)));

    QCOMPARE(run.qbaOut, warning(1, qbaCode, "long.txt") + success("long.txt"));
    QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("KX_long.txt"))).size(), qint64(sheet("AB,\r\n").size() + iCodeSize + 3));
}

void tst_SafetyLimits::outOfMemoryEndsOnlyThatList()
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
    const QByteArray qbaBlock(1 << 20, 'C');
    for (int i = 0; i < 200; ++i)
        QVERIFY(big.write(qbaBlock) == qbaBlock.size());
    big.close();
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("small.txt")), "abc\n"));
    const QByteArray qbaEarlier = sheet("earlier,\r\n");
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("KX_big.txt")), qbaEarlier));

    RunOptions options;
    options.iAddressSpaceKiB = 300000;
    const Run run = runTool(dir.path(), {QStringLiteral("big.txt"), QStringLiteral("small.txt")}, options);
    QVERIFY2(run.bFinished, qPrintable(failureText(run)));
    QVERIFY2(run.iExitCode == 0, qPrintable(failureText(run)));
    QCOMPARE(run.qbaOut, writeFailure("KX_big.txt", "Cannot allocate memory") + success("small.txt"));
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_big.txt"))), qbaEarlier);
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_small.txt"))), sheet("abc,\r\n"));
    QCOMPARE(folderEntries(dir.path()), QStringList({QStringLiteral("KX_big.txt"), QStringLiteral("KX_small.txt"),
                                                     QStringLiteral("big.txt"), QStringLiteral("small.txt")}));
}

QTEST_GUILESS_MAIN(tst_SafetyLimits)
#include "tst_safety_limits.moc"
