#include "KX_Platform.h"
#include "KX_SystemError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <clocale>
#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

Q_DECLARE_METATYPE(KX_SystemError::Kind)

// A system error keeps its code and its kind up to where it is shown, and
// its text comes from the kind's own table.
class tst_KX_SystemError : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void text_data();
    void text();
    void sameNumberOtherKind();
    void portsGiveTheirOwnKind();
    void newFileNeverThroughALink_data();
    void newFileNeverThroughALink();
};

namespace {

// The references: the C library's own table, and on Windows the system's
// ANSI call.
QString cLibraryText(int iCode)
{
    return QString::fromLocal8Bit(std::strerror(iCode)).trimmed();
}

#ifdef Q_OS_WIN
QString windowsText(unsigned long ulCode)
{
    char acText[512] = {};
    const DWORD dwLength = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ulCode,
                                          MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), acText, sizeof acText, nullptr);
    return QString::fromLocal8Bit(acText, int(dwLength)).trimmed();
}
#endif

} // namespace

void tst_KX_SystemError::initTestCase()
{
    // The reference is the C library's English; Qt names a few errors in
    // English whatever the locale. Windows' C runtime has English only.
#ifdef LC_MESSAGES
    (void)std::setlocale(LC_MESSAGES, "C");
#endif
}

void tst_KX_SystemError::text_data()
{
    QTest::addColumn<KX_SystemError::Kind>("kind");
    QTest::addColumn<int>("code");

    // Qt names the first four itself; the rest are the C library's.
    QTest::newRow("EACCES") << KX_SystemError::Errno << EACCES;
    QTest::newRow("EMFILE") << KX_SystemError::Errno << EMFILE;
    QTest::newRow("ENOENT") << KX_SystemError::Errno << ENOENT;
    QTest::newRow("ENOSPC") << KX_SystemError::Errno << ENOSPC;
    QTest::newRow("ENOMEM") << KX_SystemError::Errno << ENOMEM;
    QTest::newRow("EEXIST") << KX_SystemError::Errno << EEXIST;
    QTest::newRow("EFBIG") << KX_SystemError::Errno << EFBIG;
#ifdef Q_OS_WIN
    // Codes that are errno values too: EACCES, EMFILE, ENOSPC, ENOENT, ENOMEM.
    QTest::newRow("ERROR_INVALID_DATA") << KX_SystemError::Windows << 13;
    QTest::newRow("ERROR_BAD_LENGTH") << KX_SystemError::Windows << 24;
    QTest::newRow("ERROR_OUT_OF_PAPER") << KX_SystemError::Windows << 28;
    QTest::newRow("ERROR_FILE_NOT_FOUND") << KX_SystemError::Windows << 2;
    QTest::newRow("ERROR_INVALID_ACCESS") << KX_SystemError::Windows << 12;
    QTest::newRow("ERROR_ACCESS_DENIED") << KX_SystemError::Windows << 5;
    QTest::newRow("ERROR_SHARING_VIOLATION") << KX_SystemError::Windows << 32;
    QTest::newRow("ERROR_DISK_FULL") << KX_SystemError::Windows << 112;
#endif
}

void tst_KX_SystemError::text()
{
    QFETCH(KX_SystemError::Kind, kind);
    QFETCH(int, code);

#ifdef Q_OS_WIN
    const KX_SystemError error = kind == KX_SystemError::Errno ? KX_SystemError::fromErrno(code)
                                                               : KX_SystemError::fromWindows(ulong(code));
    const QString qsExpected = kind == KX_SystemError::Errno ? cLibraryText(code) : windowsText(ulong(code));
#else
    const KX_SystemError error = KX_SystemError::fromErrno(code);
    const QString qsExpected = cLibraryText(code);
#endif
    QVERIFY(error.isError());
    QCOMPARE(error.kind(), kind);
    QCOMPARE(error.code(), qint64(code));
    QVERIFY(!qsExpected.isEmpty());
    QCOMPARE(error.text(), qsExpected);
}

void tst_KX_SystemError::sameNumberOtherKind()
{
    QVERIFY(!KX_SystemError().isError());
    QVERIFY(KX_SystemError().text().isEmpty());
#ifdef Q_OS_WIN
    // 13 is EACCES and ERROR_INVALID_DATA; 12 is ENOMEM and
    // ERROR_INVALID_ACCESS.
    for (const int iCode : {13, 12, 24, 28}) {
        const QString qsErrno = KX_SystemError::fromErrno(iCode).text();
        const QString qsWindows = KX_SystemError::fromWindows(ulong(iCode)).text();
        QVERIFY2(qsErrno != qsWindows, qPrintable(QString::number(iCode)));
    }
#else
    QSKIP("one table of codes");
#endif
}

// Each port reports the failure of its own calls in its own kind: a C
// runtime's errno taken for a Windows code, or the other way round, reads as
// some other error.
void tst_KX_SystemError::portsGiveTheirOwnKind()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString qsTaken = dir.filePath(QStringLiteral("taken"));
    QFile existing(qsTaken);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.close();

    QFile file;
    KX_SystemError error;
    QVERIFY(!KX_Platform::createNewFile(file, qsTaken, KX_Platform::cleanupPath(qsTaken), &error));
    QVERIFY(!file.isOpen());
#ifdef Q_OS_WIN
    QCOMPARE(error.kind(), KX_SystemError::Windows);
    QCOMPARE(error.code(), qint64(ERROR_FILE_EXISTS));
#else
    QCOMPARE(error.kind(), KX_SystemError::Errno);
    QCOMPARE(error.code(), qint64(EEXIST));
#endif

    const QString qsMissing = dir.filePath(QStringLiteral("missing/new"));
    error = KX_SystemError();
    QVERIFY(!KX_Platform::createNewFile(file, qsMissing, KX_Platform::cleanupPath(qsMissing), &error));
#ifdef Q_OS_WIN
    QCOMPARE(error.kind(), KX_SystemError::Windows);
    QCOMPARE(error.code(), qint64(ERROR_PATH_NOT_FOUND));
#else
    QCOMPARE(error.code(), qint64(ENOENT));
#endif

    // A folder at the target's name stays, and says why.
    const QString qsFolder = dir.filePath(QStringLiteral("folder"));
    QVERIFY(QDir().mkdir(qsFolder));
    error = KX_SystemError();
    QVERIFY(!KX_Platform::replaceFile(qsTaken, qsFolder, &error));
    QVERIFY(QFileInfo(qsFolder).isDir());
    QVERIFY(QFileInfo(qsTaken).isFile());
#ifdef Q_OS_WIN
    QCOMPARE(error.kind(), KX_SystemError::Windows);
    QCOMPARE(error.code(), qint64(ERROR_ACCESS_DENIED));
#else
    QCOMPARE(error.code(), qint64(EISDIR));
    QCOMPARE(KX_Platform::openDirectory(dir.filePath(QStringLiteral("missing")), &error), -1);
    QCOMPARE(error.code(), qint64(ENOENT));
#endif
    QVERIFY(!error.text().isEmpty());
}

void tst_KX_SystemError::newFileNeverThroughALink_data()
{
    QTest::addColumn<QString>("leadsTo");
    QTest::addColumn<bool>("exists");

    QTest::newRow("a link to a file") << "file" << true;
    QTest::newRow("a dangling link") << "gone" << false;
    QTest::newRow("a link to a folder") << "folder" << true;
}

// A link planted at the new file's name is a name taken: the call fails as
// for any existing entry, and what the link leads to is neither made nor
// written.
void tst_KX_SystemError::newFileNeverThroughALink()
{
#ifdef Q_OS_UNIX
    QFETCH(QString, leadsTo);
    QFETCH(bool, exists);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString qsFile = dir.filePath(QStringLiteral("file"));
    QFile target(qsFile);
    QVERIFY(target.open(QIODevice::WriteOnly));
    QCOMPARE(target.write("codes"), qint64(5));
    target.close();
    QVERIFY(QDir().mkdir(dir.filePath(QStringLiteral("folder"))));
    const QString qsLink = dir.filePath(QStringLiteral("link"));
    QVERIFY(QFile::link(dir.filePath(leadsTo), qsLink));

    QFile file;
    KX_SystemError error;
    QVERIFY(!KX_Platform::createNewFile(file, qsLink, KX_Platform::cleanupPath(qsLink), &error));
    QVERIFY(!file.isOpen());
    QCOMPARE(error.kind(), KX_SystemError::Errno);
    QCOMPARE(error.code(), qint64(EEXIST));
    QCOMPARE(QFileInfo(qsLink).symLinkTarget(), dir.filePath(leadsTo));
    QCOMPARE(QFileInfo::exists(dir.filePath(leadsTo)), exists);
    QFile written(qsFile);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), QByteArray("codes"));
#else
    QSKIP("links need a privilege on Windows");
#endif
}

QTEST_GUILESS_MAIN(tst_KX_SystemError)
#include "tst_kx_system_error.moc"
