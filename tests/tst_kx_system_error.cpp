#include "KX_SystemError.h"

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
    // English whatever the locale. Windows' C runtime has English only, and
    // the system's texts are in the user's language.
#ifdef LC_MESSAGES
    (void)std::setlocale(LC_MESSAGES, "C");
#endif
}

void tst_KX_SystemError::text_data()
{
    QTest::addColumn<KX_SystemError::Kind>("kind");
    QTest::addColumn<int>("code");
    // On Windows, the code of Windows' own whose text an errno value takes,
    // in the user's language; 0 where the C runtime's is kept.
    QTest::addColumn<int>("windowsCode");

    // Qt names the first four itself; the rest are the C library's.
    QTest::newRow("EACCES") << KX_SystemError::Errno << EACCES << 5;
    QTest::newRow("EMFILE") << KX_SystemError::Errno << EMFILE << 4;
    QTest::newRow("ENOENT") << KX_SystemError::Errno << ENOENT << 2;
    QTest::newRow("ENOSPC") << KX_SystemError::Errno << ENOSPC << 112;
    QTest::newRow("ENOMEM") << KX_SystemError::Errno << ENOMEM << 8;
    QTest::newRow("EEXIST") << KX_SystemError::Errno << EEXIST << 80;
    QTest::newRow("EFBIG") << KX_SystemError::Errno << EFBIG << 223;
    QTest::newRow("EINTR") << KX_SystemError::Errno << EINTR << 0;
#ifdef Q_OS_WIN
    // Codes that are errno values too: EACCES, EMFILE, ENOSPC, ENOENT, ENOMEM.
    QTest::newRow("ERROR_INVALID_DATA") << KX_SystemError::Windows << 13 << 13;
    QTest::newRow("ERROR_BAD_LENGTH") << KX_SystemError::Windows << 24 << 24;
    QTest::newRow("ERROR_OUT_OF_PAPER") << KX_SystemError::Windows << 28 << 28;
    QTest::newRow("ERROR_FILE_NOT_FOUND") << KX_SystemError::Windows << 2 << 2;
    QTest::newRow("ERROR_INVALID_ACCESS") << KX_SystemError::Windows << 12 << 12;
    QTest::newRow("ERROR_ACCESS_DENIED") << KX_SystemError::Windows << 5 << 5;
    QTest::newRow("ERROR_SHARING_VIOLATION") << KX_SystemError::Windows << 32 << 32;
    QTest::newRow("ERROR_DISK_FULL") << KX_SystemError::Windows << 112 << 112;
#endif
}

void tst_KX_SystemError::text()
{
    QFETCH(KX_SystemError::Kind, kind);
    QFETCH(int, code);
    QFETCH(int, windowsCode);

#ifdef Q_OS_WIN
    const KX_SystemError error = kind == KX_SystemError::Errno ? KX_SystemError::fromErrno(code)
                                                               : KX_SystemError::fromWindows(ulong(code));
    // Where the system has no text for that code (Wine for some), the C
    // runtime's.
    const QString qsWindows = windowsCode != 0 ? windowsText(ulong(windowsCode)) : QString();
    const QString qsExpected = !qsWindows.isEmpty() ? qsWindows : cLibraryText(code);
#else
    Q_UNUSED(windowsCode)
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

QTEST_GUILESS_MAIN(tst_KX_SystemError)
#include "tst_kx_system_error.moc"
