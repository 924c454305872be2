#include "KX_SheetWriter.h"
#include "kx_error.h"
#include "support/test_files.h"

#include <QTemporaryDir>
#include <QtTest>

// The device a sheet goes to: nothing in the folder before the first write,
// nothing at the target's name before the commit, nothing left without one.
class tst_SheetWriter : public QObject
{
    Q_OBJECT

private slots:
    void replacesTargetOnlyOnCommit();
    void notCommittedLeavesNothing();
    void folderNotTouchedBeforeFirstWrite();
#ifdef Q_OS_UNIX
    // Windows files carry no owner, group and other permissions.
    void keepsPermissionsOfReplacedSheet();
#endif
};

void tst_SheetWriter::replacesTargetOnlyOnCommit()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString qsSheet = dir.filePath(QStringLiteral("KX_list"));
    QVERIFY(writeBytes(qsSheet, "old"));
    KX_SheetWriter writer(qsSheet);
    QVERIFY(writer.open(QIODevice::WriteOnly));
    QCOMPARE(writer.write(QByteArray(100000, 'n')), qint64(100000));
    QCOMPARE(readBytes(qsSheet), QByteArray("old"));
    QVERIFY(writer.commit());
    QCOMPARE(readBytes(qsSheet), QByteArray(100000, 'n'));
    QVERIFY(!writer.notDurable().isError());
    QCOMPARE(folderEntries(dir.path()), QStringList{QStringLiteral("KX_list")});
}

void tst_SheetWriter::notCommittedLeavesNothing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString qsSheet = dir.filePath(QStringLiteral("KX_list"));
    QVERIFY(writeBytes(qsSheet, "old"));
    {
        KX_SheetWriter writer(qsSheet);
        QVERIFY(writer.open(QIODevice::WriteOnly));
        QCOMPARE(writer.write(QByteArray(10000, 'x')), qint64(10000));
        QCOMPARE(folderEntries(dir.path()).size(), 2);
    }
    QCOMPARE(folderEntries(dir.path()), QStringList{QStringLiteral("KX_list")});
    QCOMPARE(readBytes(qsSheet), QByteArray("old"));
}

void tst_SheetWriter::folderNotTouchedBeforeFirstWrite()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A folder that cannot take the new file says so at the first write.
    const QString qsSheet = dir.filePath(QStringLiteral("missing/KX_list"));
    KX_SheetWriter writer(qsSheet);
    QVERIFY(writer.open(QIODevice::WriteOnly));
    QCOMPARE(folderEntries(dir.path()), QStringList());
    QCOMPARE(writer.write("row", 3), qint64(-1));
    QCOMPARE(writer.result(), kx_result::NotOpened);
    QCOMPARE(writer.error().text(), systemErrorText(ENOENT, iWinPathNotFound));
    QVERIFY(!writer.commit());
    QCOMPARE(folderEntries(dir.path()), QStringList());
}

#ifdef Q_OS_UNIX
void tst_SheetWriter::keepsPermissionsOfReplacedSheet()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString qsSheet = dir.filePath(QStringLiteral("KX_list"));
    QVERIFY(writeBytes(qsSheet, "old"));
    const QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    QVERIFY(QFile::setPermissions(qsSheet, permissions));

    KX_SheetWriter writer(qsSheet);
    QVERIFY(writer.open(QIODevice::WriteOnly));
    QCOMPARE(writer.write("new", 3), qint64(3));
    QVERIFY(writer.commit());
    QCOMPARE(readBytes(qsSheet), QByteArray("new"));
    QCOMPARE(QFile::permissions(qsSheet) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser), permissions);
}
#endif

QTEST_GUILESS_MAIN(tst_SheetWriter)
#include "tst_sheet_writer.moc"
