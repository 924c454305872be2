#include "support/tool_runner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <windows.h>

// The promise of every run where Windows' file system is unkind: devices behind
// file names.
class tst_WindowsFiles : public QObject
{
    Q_OBJECT

private slots:
    void devicePathsAreRefused_data();
    void devicePathsAreRefused();
};

namespace {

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

QTEST_GUILESS_MAIN(tst_WindowsFiles)
#include "tst_windows_files.moc"
