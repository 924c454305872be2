#include "support/safety_support.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// Permissions and folders: a folder or sheet the user may not change stays as it is, and one the
// user may only write to still gets its sheet.
class tst_SafetyFolders : public QObject
{
    Q_OBJECT

private slots:
    void withoutWritePermission_data();
    void withoutWritePermission();
    void workbookWithoutWritePermission_data();
    void workbookWithoutWritePermission();
    void newFilesFollowTheUmask_data();
    void newFilesFollowTheUmask();
    void dropBoxFolder_data();
    void dropBoxFolder();
};

void tst_SafetyFolders::withoutWritePermission_data()
{
    QTest::addColumn<QString>("setup");

    // Where no temporary file can be made, nothing is written in place.
    QTest::newRow("read-only folder, writable old sheet") << "read-only-folder";
    QTest::newRow("read-only folder, sheet is a hard link to the list") << "read-only-folder-hardlink";
    // A sheet made read-only by its owner is not replaced.
    QTest::newRow("read-only sheet in a writable folder") << "read-only-sheet";
}

void tst_SafetyFolders::withoutWritePermission()
{
    QFETCH(QString, setup);
    if (!canDropPrivileges())
        QSKIP("running as root without setpriv: permissions cannot hold");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString qsList = dir.filePath(QStringLiteral("x"));
    const QString qsSheet = dir.filePath(QStringLiteral("KX_x"));
    const QByteArray qbaList = "X1\nX2\n";
    const QByteArray qbaOldSheet = sheet("OLD,\r\n");
    QVERIFY(writeBytes(qsList, qbaList));
    QVERIFY(QFile::setPermissions(qsList, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther | QFile::WriteOwner
                                              | QFile::WriteGroup | QFile::WriteOther));
    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther | QFile::ExeOwner
        | QFile::ExeGroup | QFile::ExeOther;
    const QFile::Permissions all = readOnly | QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    if (setup == QLatin1String("read-only-folder-hardlink")) {
        QCOMPARE(::link(QFile::encodeName(qsList).constData(), QFile::encodeName(qsSheet).constData()), 0);
    } else {
        QVERIFY(writeBytes(qsSheet, qbaOldSheet));
        QVERIFY(QFile::setPermissions(qsSheet, setup == QLatin1String("read-only-sheet")
                                                   ? QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther
                                                   : all & ~(QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther)));
    }
    QVERIFY(QFile::setPermissions(dir.path(), setup == QLatin1String("read-only-sheet") ? all : readOnly));

    RunOptions options;
    options.bUnprivileged = true;
    const Run run = runTool(dir.path(), {QStringLiteral("x")}, options);
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY2(run.bFinished, qPrintable(failureText(run)));
    QVERIFY2(run.iExitCode == 0, qPrintable(failureText(run)));
    QCOMPARE(run.qbaOut, writeFailure("KX_x", "Permission denied"));
    QCOMPARE(readBytes(qsList), qbaList);
    QCOMPARE(readBytes(qsSheet), setup == QLatin1String("read-only-folder-hardlink") ? qbaList : qbaOldSheet);
    QCOMPARE(folderEntries(dir.path()), QStringList({QStringLiteral("KX_x"), QStringLiteral("x")}));
}

void tst_SafetyFolders::workbookWithoutWritePermission_data()
{
    QTest::addColumn<bool>("folderReadOnly");
    // In a read-only folder the list fails with its sheet, and neither old
    // file is touched.
    QTest::newRow("read-only folder") << true;
    // A workbook made read-only by its owner is not replaced; the sheet is.
    QTest::newRow("read-only workbook in a writable folder") << false;
}

void tst_SafetyFolders::workbookWithoutWritePermission()
{
    QFETCH(bool, folderReadOnly);
    if (!canDropPrivileges())
        QSKIP("running as root without setpriv: permissions cannot hold");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QFile::Permissions readable = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    const QFile::Permissions enterable = readable | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    const QFile::Permissions writable = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("x")), "X1\n"));
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("KX_x")), sheet("OLD,\r\n")));
    const QByteArray qbaOldBook = "an older workbook";
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("KXW_x.xlsx")), qbaOldBook));
    QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("x")), readable));
    QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("KX_x")), readable | writable));
    QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("KXW_x.xlsx")), folderReadOnly ? readable | writable : readable));
    QVERIFY(QFile::setPermissions(dir.path(), folderReadOnly ? enterable : enterable | writable));

    RunOptions options = workbookOptions();
    options.bUnprivileged = true;
    const Run run = runTool(dir.path(), {QStringLiteral("x")}, options);
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY2(run.bFinished && run.iExitCode == 0, qPrintable(failureText(run)));
    QCOMPARE(run.qbaOut, folderReadOnly ? writeFailure("KX_x", "Permission denied")
                                        : success("x") + workbookFailure("KXW_x.xlsx", "Permission denied"));
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_x"))), folderReadOnly ? sheet("OLD,\r\n") : sheet("X1,\r\n"));
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KXW_x.xlsx"))), qbaOldBook);
    QCOMPARE(folderEntries(dir.path()), QStringList({QStringLiteral("KXW_x.xlsx"), QStringLiteral("KX_x"), QStringLiteral("x")}));
}

void tst_SafetyFolders::newFilesFollowTheUmask_data()
{
    QTest::addColumn<int>("umask");
    QTest::addColumn<int>("mode");

    // A new sheet and a new workbook are made as any file is: 0666 less the
    // umask, so that whoever may read the folder's files may read them.
    QTest::newRow("umask 022") << 022 << 0644;
    QTest::newRow("umask 002") << 002 << 0664;
    QTest::newRow("umask 077") << 077 << 0600;
}

void tst_SafetyFolders::newFilesFollowTheUmask()
{
    QFETCH(int, umask);
    QFETCH(int, mode);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("x")), "X1\n"));
    RunOptions options = workbookOptions();
    options.iUmask = umask;
    const Run run = runTool(dir.path(), {QStringLiteral("x")}, options);
    QVERIFY2(run.bFinished && run.qbaOut == success("x"), qPrintable(failureText(run)));
    for (const char *pszOutput : {"KX_x", "KXW_x.xlsx"}) {
        struct stat status;
        QCOMPARE(::stat(QFile::encodeName(dir.filePath(QLatin1String(pszOutput))).constData(), &status), 0);
        QCOMPARE(int(status.st_mode & 07777), mode);
    }
}

void tst_SafetyFolders::dropBoxFolder_data()
{
    QTest::addColumn<bool>("workbook");
    QTest::newRow("sheet") << false;
    QTest::newRow("sheet and workbook") << true;
}

// A folder others may write to and enter but not list: the sheet (and the
// workbook) replaces the old one, and only the folder's sync is out of reach.
void tst_SafetyFolders::dropBoxFolder()
{
    QFETCH(bool, workbook);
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
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0733), 0);

    RunOptions options = workbookOptions(workbook);
    options.bUnprivileged = true;
    const Run run = runTool(dir.path(), {QStringLiteral("x")}, options);
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0700), 0);
    QVERIFY2(run.bFinished, qPrintable(failureText(run)));
    QVERIFY2(run.iExitCode == 0, qPrintable(failureText(run)));
    QByteArray qbaExpected = success("x") + notDurable("KX_x", "Permission denied");
    QStringList qslEntries{QStringLiteral("KX_x"), QStringLiteral("x")};
    if (workbook) {
        qbaExpected += notDurable("KXW_x.xlsx", "Permission denied");
        qslEntries.prepend(QStringLiteral("KXW_x.xlsx"));
    }
    QCOMPARE(run.qbaOut, qbaExpected);
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_x"))), sheet("X1,\r\n"));
    QCOMPARE(folderEntries(dir.path()), qslEntries);
}

QTEST_GUILESS_MAIN(tst_SafetyFolders)
#include "tst_safety_folders.moc"
