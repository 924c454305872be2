#include "support/tool_runner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <windows.h>

// The promise of every run where Windows' file system is unkind: names that
// spell one file in many ways, files that other programs hold open, devices
// behind file names, and attributes a user gave the old sheet.
class tst_WindowsFiles : public QObject
{
    Q_OBJECT

private slots:
    void listNamedBySpelling_data();
    void listNamedBySpelling();
    void hardLinkIsAnEntryOfItsOwn();
    void fileHeldByAnotherProgram_data();
    void fileHeldByAnotherProgram();
    void devicePathsAreRefused_data();
    void devicePathsAreRefused();
    void attributesOfTheOldSheetStay_data();
    void attributesOfTheOldSheetStay();
};

namespace {

const QByteArray qbaListNamedInRun("该文件是本次命令行中的码表, 不予覆盖");

const wchar_t *wide(const QString &qsText)
{
    return reinterpret_cast<const wchar_t *>(qsText.utf16());
}

// A running file_holder that is ended when this goes.
class Holder
{
public:
    bool start(const QStringList &qslArgs)
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral(FILE_HOLDER_EXE), qslArgs);
        return m_process.waitForStarted(30000);
    }
    // False when it ended or the time was up before it printed the line.
    bool waitForLine(const QByteArray &qbaLine, int iTimeoutMs = 30000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!m_qbaOutput.contains(qbaLine + '\n') && !m_qbaOutput.contains(qbaLine + "\r\n")) {
            if (timer.elapsed() > iTimeoutMs || m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(100);
            m_qbaOutput += m_process.readAll();
        }
        return true;
    }
    // Everything it printed.
    QByteArray stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(30000);
            m_qbaOutput += m_process.readAll();
        }
        return m_qbaOutput;
    }
    ~Holder() { stop(); }

private:
    QProcess m_process;
    QByteArray m_qbaOutput;
};

} // namespace

void tst_WindowsFiles::listNamedBySpelling_data()
{
    QTest::addColumn<QString>("list");
    // How the second argument names the list's sheet; "short" asks Windows
    // for its 8.3 name.
    QTest::addColumn<QString>("spelling");

    QTest::newRow("trailing dot") << "a.txt" << "KX_a.txt.";
    QTest::newRow("trailing space") << "a.txt" << "KX_a.txt ";
    QTest::newRow("trailing dots and spaces") << "a.txt" << "KX_a.txt . .";
    QTest::newRow("other case") << "a.txt" << "kx_A.TXT";
    QTest::newRow("8.3 short name") << "longlistname.txt" << "short";
    QTest::newRow("full path with a trailing dot") << "a.txt" << "full:KX_a.txt.";
}

void tst_WindowsFiles::listNamedBySpelling()
{
    QFETCH(QString, list);
    QFETCH(QString, spelling);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString qsSheetName = QStringLiteral("KX_") + list;
    const QString qsSheet = dir.filePath(qsSheetName);
    const QByteArray qbaOtherList = "B1\r\nB2\r\n";
    QVERIFY(writeBytes(dir.filePath(list), "A1\r\nA2\r\n"));
    QVERIFY(writeBytes(qsSheet, qbaOtherList));
    if (spelling == QLatin1String("short")) {
        wchar_t awcShort[MAX_PATH];
        const DWORD dwLength = GetShortPathNameW(wide(QDir::toNativeSeparators(qsSheet)), awcShort, MAX_PATH);
        QVERIFY(dwLength > 0 && dwLength < MAX_PATH);
        spelling = QFileInfo(QString::fromWCharArray(awcShort, int(dwLength))).fileName();
        if (spelling.compare(qsSheetName, Qt::CaseInsensitive) == 0)
            QSKIP("this file system makes no 8.3 short names");
    } else if (spelling.startsWith(QLatin1String("full:"))) {
        spelling = QDir::toNativeSeparators(dir.filePath(spelling.mid(5)));
    }

    // The list whose sheet it would be comes first, then the same list spelt
    // another way: its codes must stay.
    const Run run = runTool(dir.path(), {list, spelling});
    QVERIFY2(run.bFinished, qPrintable(failureText(run)));
    QCOMPARE(run.iExitCode, 0);
    QVERIFY2(run.qbaOut.startsWith(writeFailure(qsSheetName.toUtf8(), qbaListNamedInRun)), qPrintable(failureText(run)));
    QCOMPARE(readBytes(qsSheet), qbaOtherList);
    QCOMPARE(readBytes(dir.filePath(list)), QByteArray("A1\r\nA2\r\n"));
    // No temporary file stays behind.
    const QRegularExpression temporary(QStringLiteral("^KX_.*\\.[A-Za-z0-9]{6}$"));
    for (const QString &qsEntry : folderEntries(dir.path()))
        QVERIFY2(!temporary.match(qsEntry).hasMatch(), qPrintable(qsEntry));
}

void tst_WindowsFiles::hardLinkIsAnEntryOfItsOwn()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray qbaOtherList = "B1\r\nB2\r\n";
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("a.txt")), "A1\r\nA2\r\n"));
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("KX_a.txt")), qbaOtherList));
    QVERIFY(CreateHardLinkW(wide(QDir::toNativeSeparators(dir.filePath(QStringLiteral("other.txt")))),
                            wide(QDir::toNativeSeparators(dir.filePath(QStringLiteral("KX_a.txt")))), nullptr));

    // The list is read through other.txt, which stays: the entry KX_a.txt
    // may be replaced like any other link at the sheet's name.
    const Run run = runTool(dir.path(), {QStringLiteral("a.txt"), QStringLiteral("other.txt")});
    QVERIFY2(run.bFinished, qPrintable(failureText(run)));
    QCOMPARE(run.qbaOut, success("a.txt") + success("other.txt"));
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_a.txt"))), sheet("A1,\r\nA2,\r\n"));
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("other.txt"))), qbaOtherList);
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KX_other.txt"))), sheet("B1,\r\nB2,\r\n"));
}

void tst_WindowsFiles::fileHeldByAnotherProgram_data()
{
    QTest::addColumn<QString>("held");
    // What the holder lets others do: r, w, d for reading, writing, deleting.
    QTest::addColumn<QString>("sharing");
    // How long it holds on once the new sheet exists; -1 for good.
    QTest::addColumn<int>("milliseconds");
    QTest::addColumn<bool>("written");

    // As a virus scanner or an indexer looks at a changed file for a moment.
    QTest::newRow("old sheet held for a moment") << "old" << "r" << 300 << true;
    // As a spreadsheet holds the sheet it shows.
    QTest::newRow("old sheet held for good") << "old" << "r" << -1 << false;
    QTest::newRow("old sheet held for good, all shared") << "old" << "rwd" << -1 << false;
    // As a sync client or an indexer opens a new file while it is written.
    QTest::newRow("new sheet held, reading and writing shared") << "new" << "rw" << -1 << true;
    QTest::newRow("new sheet held, all shared") << "new" << "rwd" << -1 << true;
    // The rename fails for good while another program holds the new sheet,
    // which must still go once that program lets go.
    QTest::newRow("old sheet held for good, new sheet held, all shared") << "both" << "rwd" << -1 << false;
}

void tst_WindowsFiles::fileHeldByAnotherProgram()
{
    QFETCH(QString, held);
    QFETCH(QString, sharing);
    QFETCH(int, milliseconds);
    QFETCH(bool, written);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString qsSheet = dir.filePath(QStringLiteral("KX_x.txt"));
    const QString qsNewSheet = QDir::toNativeSeparators(qsSheet) + QStringLiteral(".*");
    // Long enough to write that the holder finds the new sheet on its way.
    QByteArray qbaList;
    const int iCodes = held == QLatin1String("new") ? 1000000 : 2;
    for (int i = 0; i < iCodes; ++i)
        qbaList += QByteArray::number(10000000 + i) + "\r\n";
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("x.txt")), qbaList));
    const QByteArray qbaOldSheet = sheet("OLD,\r\n");
    QVERIFY(writeBytes(qsSheet, qbaOldSheet));

    Holder holder;
    Holder newSheetHolder;
    if (held == QLatin1String("both")) {
        QVERIFY(holder.start({QStringLiteral("hold"), QDir::toNativeSeparators(qsSheet), QStringLiteral("r"),
                              QStringLiteral("-1")}));
        QVERIFY(holder.waitForLine("held"));
        QVERIFY(newSheetHolder.start({QStringLiteral("hold"), qsNewSheet, sharing, QString::number(milliseconds)}));
    } else if (held == QLatin1String("old")) {
        QVERIFY(holder.start({QStringLiteral("hold"), QDir::toNativeSeparators(qsSheet), sharing,
                              QString::number(milliseconds), qsNewSheet}));
        QVERIFY(holder.waitForLine("held"));
    } else {
        QVERIFY(holder.start({QStringLiteral("hold"), qsNewSheet, sharing, QString::number(milliseconds)}));
    }
    const Run run = runTool(dir.path(), {QStringLiteral("x.txt")});
    const QByteArray qbaHolder = holder.stop();
    const QByteArray qbaNewSheetHolder = newSheetHolder.stop();
    QVERIFY2(run.bFinished, qPrintable(failureText(run)));
    QCOMPARE(run.iExitCode, 0);

    if (written) {
        QCOMPARE(run.qbaOut, success("x.txt"));
        QCOMPARE(QFileInfo(qsSheet).size(), qint64(sheet("").size() + iCodes * 11));
    } else {
        // The system's own reason, after a short wait in vain.
        QCOMPARE(run.qbaOut, writeFailure("KX_x.txt", systemErrorText(EACCES, iWinAccessDenied).toUtf8()));
        QCOMPARE(readBytes(qsSheet), qbaOldSheet);
    }
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("x.txt"))), qbaList);
    // The new sheet is gone once its holder has let go, whatever happened.
    QTRY_COMPARE_WITH_TIMEOUT(folderEntries(dir.path()), QStringList({QStringLiteral("KX_x.txt"), QStringLiteral("x.txt")}), 5000);
    if (held != QLatin1String("new"))
        QVERIFY2(qbaHolder.contains("held"), qbaHolder.constData());
    if (held == QLatin1String("both"))
        QVERIFY2(qbaNewSheetHolder.contains("held"), qbaNewSheetHolder.constData());
}

void tst_WindowsFiles::devicePathsAreRefused_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("name");

    // The holder makes the pipe and never writes into it.
    QTest::newRow("named pipe with a silent writer") << "pipe" << QByteArray("codesheet-silent");
    QTest::newRow("\\\\.\\NUL") << "\\\\.\\NUL" << QByteArray("NUL");
    QTest::newRow("NUL") << "NUL" << QByteArray("NUL");
    QTest::newRow("\\\\.\\CON") << "\\\\.\\CON" << QByteArray("CON");
    QTest::newRow("CON") << "CON" << QByteArray("CON");
    QTest::newRow("CONIN$") << "CONIN$" << QByteArray("CONIN$");
    QTest::newRow("\\\\.\\CONIN$") << "\\\\.\\CONIN$" << QByteArray("CONIN$");
    QTest::newRow("\\\\.\\AUX") << "\\\\.\\AUX" << QByteArray("AUX");
    QTest::newRow("\\\\.\\COM1") << "\\\\.\\COM1" << QByteArray("COM1");
    QTest::newRow("COM1.txt") << "COM1.txt" << QByteArray("COM1.txt");
}

void tst_WindowsFiles::devicePathsAreRefused()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, name);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Holder holder;
    if (path == QLatin1String("pipe")) {
        const QString qsName = QString::fromLatin1(name) + QString::number(QCoreApplication::applicationPid());
        name = qsName.toLatin1();
        path = QStringLiteral("\\\\.\\pipe\\") + qsName;
        QVERIFY(holder.start({QStringLiteral("pipe"), qsName}));
        QVERIFY(holder.waitForLine("ready"));
    }

    // Refused with the empty-list message at once, never read or waited for.
    const Run run = runTool(dir.path(), {path}, 0, 30000);
    QVERIFY2(run.bFinished, "the run waited on a device");
    QCOMPARE(run.iExitCode, 0);
    QCOMPARE(run.qbaOut, emptyMessage(name));
    QCOMPARE(folderEntries(dir.path()), QStringList());
}

void tst_WindowsFiles::attributesOfTheOldSheetStay_data()
{
    QTest::addColumn<int>("attributes");

    QTest::newRow("hidden") << int(FILE_ATTRIBUTE_HIDDEN);
    QTest::newRow("system") << int(FILE_ATTRIBUTE_SYSTEM);
    QTest::newRow("hidden and system") << int(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
}

void tst_WindowsFiles::attributesOfTheOldSheetStay()
{
    QFETCH(int, attributes);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString qsSheet = QDir::toNativeSeparators(dir.filePath(QStringLiteral("KX_x.txt")));
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("x.txt")), "X1\r\n"));
    QVERIFY(writeBytes(qsSheet, sheet("OLD,\r\n")));
    QVERIFY(SetFileAttributesW(wide(qsSheet), DWORD(attributes)));
    if ((GetFileAttributesW(wide(qsSheet)) & DWORD(attributes)) != DWORD(attributes))
        QSKIP("this file system does not keep these attributes");

    const Run run = runTool(dir.path(), {QStringLiteral("x.txt")});
    QVERIFY2(run.bFinished, qPrintable(failureText(run)));
    QCOMPARE(run.qbaOut, success("x.txt"));
    QCOMPARE(readBytes(qsSheet), sheet("X1,\r\n"));
    const DWORD dwAfter = GetFileAttributesW(wide(qsSheet));
    QCOMPARE(dwAfter & DWORD(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), DWORD(attributes));
    QVERIFY(!(dwAfter & FILE_ATTRIBUTE_READONLY));
    QVERIFY(SetFileAttributesW(wide(qsSheet), FILE_ATTRIBUTE_NORMAL));
}

QTEST_GUILESS_MAIN(tst_WindowsFiles)
#include "tst_windows_files.moc"
