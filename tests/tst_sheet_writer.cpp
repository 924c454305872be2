#include "KX_SheetWriter.h"
#include "kx_error.h"
#include "support/test_files.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The device a sheet goes to: nothing in the folder before the first write,
// nothing at the target's name before the commit, nothing left without one.
class tst_SheetWriter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void replacesTargetOnlyOnCommit();
    void notCommittedLeavesNothing();
    void folderNotTouchedBeforeFirstWrite();
#ifdef Q_OS_UNIX
    // Windows files carry no owner, group and other permissions.
    void keepsPermissionsOfReplacedSheet();
#endif

private:
    // Each test's folder, where an older sheet stands at m_qsSheet.
    std::unique_ptr<QTemporaryDir> m_pDir;
    QString m_qsSheet;
};

void tst_SheetWriter::init()
{
    m_pDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_pDir->isValid());
    m_qsSheet = m_pDir->filePath(QStringLiteral("KX_list"));
    QVERIFY(writeBytes(m_qsSheet, sheet("old,\r\n")));
}

void tst_SheetWriter::cleanup()
{
    m_pDir.reset();
}

void tst_SheetWriter::replacesTargetOnlyOnCommit()
{
    KX_SheetWriter writer(m_qsSheet);
    QVERIFY(writer.open(QIODevice::WriteOnly));
    QCOMPARE(writer.write(QByteArray(100000, 'n')), qint64(100000));
    QCOMPARE(readBytes(m_qsSheet), sheet("old,\r\n"));
    QVERIFY(writer.commit());
    QCOMPARE(readBytes(m_qsSheet), QByteArray(100000, 'n'));
    QVERIFY(!writer.notDurable().isError());
    QCOMPARE(folderEntries(m_pDir->path()), QStringList{QStringLiteral("KX_list")});
}

void tst_SheetWriter::notCommittedLeavesNothing()
{
    {
        KX_SheetWriter writer(m_qsSheet);
        QVERIFY(writer.open(QIODevice::WriteOnly));
        QCOMPARE(writer.write(QByteArray(10000, 'x')), qint64(10000));
        QCOMPARE(folderEntries(m_pDir->path()).size(), 2);
    }
    QCOMPARE(folderEntries(m_pDir->path()), QStringList{QStringLiteral("KX_list")});
    QCOMPARE(readBytes(m_qsSheet), sheet("old,\r\n"));
}

void tst_SheetWriter::folderNotTouchedBeforeFirstWrite()
{
    // A folder that cannot take the new file says so at the first write.
    const QString qsSheet = m_pDir->filePath(QStringLiteral("missing/KX_list"));
    KX_SheetWriter writer(qsSheet);
    QVERIFY(writer.open(QIODevice::WriteOnly));
    QCOMPARE(folderEntries(m_pDir->path()), QStringList{QStringLiteral("KX_list")});
    QCOMPARE(writer.write("row", 3), qint64(-1));
    QCOMPARE(writer.result(), kx_result::NotOpened);
    QCOMPARE(writer.error().text(), systemErrorText(ENOENT, iWinPathNotFound));
    QVERIFY(!writer.commit());
    QCOMPARE(folderEntries(m_pDir->path()), QStringList{QStringLiteral("KX_list")});
}

#ifdef Q_OS_UNIX
void tst_SheetWriter::keepsPermissionsOfReplacedSheet()
{
    const QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    QVERIFY(QFile::setPermissions(m_qsSheet, permissions));

    KX_SheetWriter writer(m_qsSheet);
    QVERIFY(writer.open(QIODevice::WriteOnly));
    QCOMPARE(writer.write("new", 3), qint64(3));
    QVERIFY(writer.commit());
    QCOMPARE(readBytes(m_qsSheet), QByteArray("new"));
    QCOMPARE(QFile::permissions(m_qsSheet) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser), permissions);
}
#endif

QTEST_GUILESS_MAIN(tst_SheetWriter)
#include "tst_sheet_writer.moc"
