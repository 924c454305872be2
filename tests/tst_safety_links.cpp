#include "support/safety_support.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// Links and names: a link or a list at the sheet's name is an entry to replace or to spare, never a
// road to write through.
class tst_SafetyLinks : public QObject
{
    Q_OBJECT

private slots:
    void linkAtOutputName_data();
    void linkAtOutputName();
    void listNamedInSameRun_data();
    void listNamedInSameRun();
    void listNamedAtWorkbookName_data();
    void listNamedAtWorkbookName();
    void longListName_data();
    void longListName();
    void linkToAReadOnlyFile_data();
    void linkToAReadOnlyFile();
};

namespace {

const QByteArray qbaListNamedInRun("该文件是本次命令行中的码表, 不予覆盖");

} // namespace

void tst_SafetyLinks::linkAtOutputName_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("output");

    // Each link sits at the sheet's or the workbook's name; what it leads to
    // must be left alone.
    for (const char *pszOutput : {"KX_codes.txt", "KXW_codes.txt.xlsx"}) {
        const QString qsOutput = QString::fromLatin1(pszOutput);
        QTest::addRow("symbolic link to the list itself at %s", pszOutput) << "symlink-to-list" << qsOutput;
        QTest::addRow("symbolic link to another file at %s", pszOutput) << "symlink-to-victim" << qsOutput;
        QTest::addRow("dangling symbolic link at %s", pszOutput) << "dangling" << qsOutput;
        QTest::addRow("symbolic link to a folder at %s", pszOutput) << "symlink-to-folder" << qsOutput;
        QTest::addRow("hard link to the list at %s", pszOutput) << "hardlink-to-list" << qsOutput;
    }
}

void tst_SafetyLinks::linkAtOutputName()
{
    QFETCH(QString, link);
    QFETCH(QString, output);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray qbaList = "A1\nB2\n";
    const QByteArray qbaVictim = "not a sheet, not a list\n";
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("codes.txt")), qbaList));
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("victim.txt")), qbaVictim));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    const QString qsOutput = dir.filePath(output);
    const QByteArray qbaOutput = QFile::encodeName(qsOutput);
    if (link == QLatin1String("symlink-to-list"))
        QCOMPARE(symlink("codes.txt", qbaOutput.constData()), 0);
    else if (link == QLatin1String("symlink-to-victim"))
        QCOMPARE(symlink("victim.txt", qbaOutput.constData()), 0);
    else if (link == QLatin1String("dangling"))
        QCOMPARE(symlink("nowhere.txt", qbaOutput.constData()), 0);
    else if (link == QLatin1String("symlink-to-folder"))
        QCOMPARE(symlink("folder", qbaOutput.constData()), 0);
    else if (link == QLatin1String("hardlink-to-list"))
        QCOMPARE(::link(QFile::encodeName(dir.filePath(QStringLiteral("codes.txt"))).constData(), qbaOutput.constData()), 0);

    const Run run = runTool(dir.path(), {QStringLiteral("codes.txt")},
                            workbookOptions());
    QVERIFY2(run.bFinished, qPrintable(failureText(run)));
    QCOMPARE(run.qbaOut, success("codes.txt"));
    QCOMPARE(run.qbaErr, QByteArray());

    // The entry was replaced by the new file; nothing was written through it.
    QVERIFY(!QFileInfo(qsOutput).isSymLink());
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_codes.txt"))), sheet("A1,\r\nB2,\r\n"));
    QVERIFY(readBytes(dir.filePath(QStringLiteral("KXW_codes.txt.xlsx"))).startsWith("PK\x03\x04"));
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("codes.txt"))), qbaList);
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("victim.txt"))), qbaVictim);
    QCOMPARE(folderEntries(dir.path()),
             QStringList({QStringLiteral("KXW_codes.txt.xlsx"), QStringLiteral("KX_codes.txt"), QStringLiteral("codes.txt"),
                          QStringLiteral("folder"), QStringLiteral("victim.txt")}));
    QCOMPARE(folderEntries(dir.filePath(QStringLiteral("folder"))), QStringList());
}

void tst_SafetyLinks::listNamedInSameRun_data()
{
    QTest::addColumn<QStringList>("arguments");
    // A null `before`: no file at KX_a.
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArray>("after");

    const QByteArray qbaOtherList = "B1\nB2\n";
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

void tst_SafetyLinks::listNamedInSameRun()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, after);

    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString qsDir = base.filePath(QStringLiteral("run"));
    QVERIFY(writeBytes(QDir(qsDir).filePath(QStringLiteral("a")), "A1\nA2\n"));
    if (!before.isNull())
        QVERIFY(writeBytes(QDir(qsDir).filePath(QStringLiteral("KX_a")), before));
    QVERIFY(QFile::link(QStringLiteral("KX_a"), QDir(qsDir).filePath(QStringLiteral("link"))));

    const Run run = runTool(qsDir, arguments);
    QVERIFY2(run.bFinished, qPrintable(failureText(run)));
    QVERIFY2(run.iExitCode == 0, qPrintable(failureText(run)));
    QCOMPARE(run.qbaOut, output);
    QCOMPARE(readBytes(QDir(qsDir).filePath(QStringLiteral("KX_a"))), after);
    QCOMPARE(readBytes(QDir(qsDir).filePath(QStringLiteral("a"))), QByteArray("A1\nA2\n"));
}

void tst_SafetyLinks::listNamedAtWorkbookName_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("output");

    const QByteArray qbaRefused = workbookFailure("KXW_a.xlsx", qbaListNamedInRun);
    QTest::newRow("list named after the list whose workbook it would be")
        << QStringList{QStringLiteral("a"), QStringLiteral("KXW_a.xlsx")}
        << success("a") + qbaRefused + success("KXW_a.xlsx");
    QTest::newRow("list named before the list whose workbook it would be")
        << QStringList{QStringLiteral("KXW_a.xlsx"), QStringLiteral("a")}
        << success("KXW_a.xlsx") + success("a") + qbaRefused;
}

// A list of the run stands where a workbook would go: the list stays, the
// sheet is written all the same, and the workbook is a warning.
void tst_SafetyLinks::listNamedAtWorkbookName()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, output);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("a")), "A1\nA2\n"));
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("KXW_a.xlsx")), "B1\nB2\n"));
    const Run run = runTool(dir.path(), arguments, workbookOptions());
    QVERIFY2(run.bFinished && run.iExitCode == 0, qPrintable(failureText(run)));
    QCOMPARE(run.qbaOut, output);
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KXW_a.xlsx"))), QByteArray("B1\nB2\n"));
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_a"))), sheet("A1,\r\nA2,\r\n"));
    QCOMPARE(folderEntries(dir.path()),
             QStringList({QStringLiteral("KXW_KXW_a.xlsx.xlsx"), QStringLiteral("KXW_a.xlsx"), QStringLiteral("KX_KXW_a.xlsx"),
                          QStringLiteral("KX_a"), QStringLiteral("a")}));
}

// Near the file systems' 255-byte limit the temporary name is the one that
// is shortened, never the sheet's.
void tst_SafetyLinks::longListName_data()
{
    QTest::addColumn<int>("length");
    // The temporary sheet's name is the sheet's and seven bytes more, which
    // a sheet's name of 249 bytes or more leaves no room for.
    QTest::newRow("a sheet's name of 249 bytes") << 246;
    QTest::newRow("a sheet's name of 253 bytes") << 250;
}

void tst_SafetyLinks::longListName()
{
    QFETCH(int, length);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString qsName = QString(length - 4, QLatin1Char('n')) + QStringLiteral(".txt");
    QVERIFY(writeBytes(dir.filePath(qsName), "A1\n"));
    const Run run = runTool(dir.path(), {qsName});
    QVERIFY2(run.bFinished, qPrintable(failureText(run)));
    QCOMPARE(run.qbaOut, success(qsName.toUtf8()));
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_") + qsName)), sheet("A1,\r\n"));
    QCOMPARE(folderEntries(dir.path()), QStringList({QStringLiteral("KX_") + qsName, qsName}));
}

void tst_SafetyLinks::linkToAReadOnlyFile_data()
{
    QTest::addColumn<QString>("output");
    QTest::newRow("at the sheet's name") << "KX_codes.txt";
    QTest::newRow("at the workbook's name") << "KXW_codes.txt.xlsx";
}

// A link to a file its owner made read-only is an entry of its own, not a
// read-only sheet: it is replaced, by a file with the permissions new files
// get, and what it leads to stays as it is.
void tst_SafetyLinks::linkToAReadOnlyFile()
{
    QFETCH(QString, output);
    if (!canDropPrivileges())
        QSKIP("cannot run as another user here");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("codes.txt")), "A1\n"));
    const QByteArray qbaVictim = "a file its owner made read-only\n";
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("victim.txt")), qbaVictim));
    QCOMPARE(::chmod(QFile::encodeName(dir.filePath(QStringLiteral("victim.txt"))).constData(), 0444), 0);
    QCOMPARE(::chmod(QFile::encodeName(dir.filePath(QStringLiteral("codes.txt"))).constData(), 0644), 0);
    QCOMPARE(symlink("victim.txt", QFile::encodeName(dir.filePath(output)).constData()), 0);
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);

    RunOptions options = workbookOptions();
    options.bUnprivileged = true;
    options.iUmask = 022;
    const Run run = runTool(dir.path(), {QStringLiteral("codes.txt")}, options);
    QVERIFY2(run.bFinished && run.qbaOut == success("codes.txt"), qPrintable(failureText(run)));
    QVERIFY(!QFileInfo(dir.filePath(output)).isSymLink());
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("victim.txt"))), qbaVictim);
    struct stat status = {};
    QCOMPARE(::stat(QFile::encodeName(dir.filePath(output)).constData(), &status), 0);
    QCOMPARE(int(status.st_mode & 07777), 0644);
}

QTEST_GUILESS_MAIN(tst_SafetyLinks)
#include "tst_safety_links.moc"
