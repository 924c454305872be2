#include "support/tool_runner.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

// Inputs and conditions that break careless tools: lists that vanish, huge
// lines, floods of warnings and of arguments. Every run must end, exit 0 and
// report each list.
class tst_Faults : public QObject
{
    Q_OBJECT

private slots:
    void listVanishesDuringRun();
    void hundredMegabyteLine();
    void millionWarnings();
    void tenThousandArguments();
};

void tst_Faults::listVanishesDuringRun()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The first list keeps the tool busy while the second one is removed.
    QByteArray qbaBig;
    qbaBig.reserve(40 * 1000 * 1000);
    for (int i = 0; i < 2000000; ++i)
        qbaBig += "ABCDEFGHIJKLMNOPQR\n";
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("big.txt")), qbaBig));
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("victim.txt")), "abc\n"));

    TestProcess process(QStringLiteral(CODESHEET_EXE));
    QVERIFY(process.start(dir.path(), {QStringLiteral("big.txt"), QStringLiteral("victim.txt")}));
    QVERIFY(QFile::remove(dir.filePath(QStringLiteral("victim.txt"))));
    const Run run = process.finish();

    QVERIFY2(run.bFinished && run.iExitCode == 0, qPrintable(failureText(run)));
    QCOMPARE(run.qbaOut, success("big.txt") + emptyMessage("victim.txt"));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("KX_victim.txt"))));
    QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("KX_big.txt"))).size(), qint64(30 + 2000000 * 21));
}

void tst_Faults::hundredMegabyteLine()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray qbaLine(100 * 1000 * 1000, 'L');
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("long.txt")), qbaLine + "\r\nshort\r\n"));

    const Run run = runTool(dir.path(), {QStringLiteral("long.txt")});
    QVERIFY2(run.bFinished, qPrintable(failureText(run)));
    QVERIFY2(run.iExitCode == 0, qPrintable(failureText(run)));
    QCOMPARE(run.qbaOut, warning(1, "short", "long.txt") + success("long.txt"));
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_long.txt"))), sheet(qbaLine + ",\r\nshort,\r\n"));
}

void tst_Faults::millionWarnings()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QByteArray qbaList = "AB\n";
    for (int i = 1; i < 1000000; ++i)
        qbaList += QByteArray::number(i % 10 == 0 ? 100 + i % 7 : i % 10) + '\n';
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("codes.txt")), qbaList));

    RunOptions options;
    options.iTimeoutMs = 600000;
    const Run run = runTool(dir.path(), {QStringLiteral("codes.txt")}, options);
    QVERIFY2(run.bFinished, "a million warnings must not hang the tool");
    QVERIFY2(run.iExitCode == 0, qPrintable(failureText(run)));
    const QList<QByteArray> qbalLines = run.qbaOut.split('\n');
    // 999,999 warnings, the blank line, the success line, the final empty piece.
    QCOMPARE(qbalLines.size(), 999999 + 3);
    QCOMPARE(qbalLines.at(0) + '\n', warning(1, "1", "codes.txt"));
    QCOMPARE(qbalLines.at(999998) + '\n', warning(999999, "9", "codes.txt"));
    QVERIFY(run.qbaOut.endsWith(success("codes.txt")));
    QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("KX_codes.txt"))).size(),
             qint64(sheet("").size() + qbaList.size() + 2 * 1000000));
}

void tst_Faults::tenThousandArguments()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("done.txt")), sheet("X,\r\n")));
    QStringList qslArgs;
    QByteArray qbaExpected;
#ifdef Q_OS_WIN
    // A Windows command line holds 32,767 characters at most.
    const int iArguments = 2000;
#else
    const int iArguments = 10000;
#endif
    for (int i = 0; i < iArguments; ++i) {
        if (i % 1000 == 0) {
            const QString qsName = QStringLiteral("list%1.txt").arg(i / 1000);
            QVERIFY(writeBytes(dir.filePath(qsName), QByteArray::number(i) + "\n"));
            qslArgs.append(qsName);
            qbaExpected += success(qsName.toUtf8());
        } else if (i % 2 == 0) {
            qslArgs.append(QStringLiteral("missing%1.txt").arg(i));
            qbaExpected += emptyMessage("missing" + QByteArray::number(i) + ".txt");
        } else {
            qslArgs.append(QStringLiteral("done.txt"));
            qbaExpected += convertedMessage("done.txt");
        }
    }

    RunOptions options;
    options.iTimeoutMs = 600000;
    const Run run = runTool(dir.path(), qslArgs, options);
    QVERIFY2(run.bFinished, qPrintable(failureText(run).left(2000)));
    QVERIFY2(run.iExitCode == 0, qPrintable(failureText(run)));
    QCOMPARE(run.qbaOut, qbaExpected);
    const int iLastList = (iArguments - 1) / 1000;
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_list%1.txt").arg(iLastList))),
             sheet(QByteArray::number(iLastList * 1000) + ",\r\n"));
}

QTEST_GUILESS_MAIN(tst_Faults)
#include "tst_faults.moc"
