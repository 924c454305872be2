#include "KX_File.h"
#include "support/test_files.h"

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Whole-file writes where the system refuses the data, which takes a child
// process with a file size limit of its own.
namespace {

struct ChildResult
{
    int iResult = 0;
    int iErrorCode = 0;
    QString qsErrorText;
    QByteArray qbaFile;
};

// Runs writeFile in a child process whose file size limit is iLimit bytes, so
// that the system refuses what lies beyond it the way a full disk would.
ChildResult writeUnderSizeLimit(const QByteArray &qbaData, const QString &qsPath, rlim_t iLimit)
{
    int aiPipe[2];
    if (pipe(aiPipe) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(aiPipe[0]);
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{iLimit, iLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
        KX_File file;
        const int iResult = file.writeFile(qbaData, qsPath, false);
        const QByteArray qbaReport = QByteArray::number(iResult) + '\n' + QByteArray::number(file.iErrorCode) + '\n'
            + file.qsErrorText.toUtf8();
        (void)!write(aiPipe[1], qbaReport.constData(), size_t(qbaReport.size()));
        _exit(0);
    }
    close(aiPipe[1]);
    QByteArray qbaReport;
    char acBuffer[4096];
    ssize_t iRead;
    while ((iRead = read(aiPipe[0], acBuffer, sizeof acBuffer)) > 0)
        qbaReport.append(acBuffer, int(iRead));
    close(aiPipe[0]);
    int iStatus = 0;
    waitpid(pid, &iStatus, 0);

    const QList<QByteArray> qbalParts = qbaReport.split('\n');
    ChildResult result;
    result.iResult = qbalParts.value(0).toInt();
    result.iErrorCode = qbalParts.value(1).toInt();
    result.qsErrorText = QString::fromUtf8(qbalParts.value(2));
    result.qbaFile = readBytes(qsPath);
    return result;
}

} // namespace

class tst_KX_File_Unix : public QObject
{
    Q_OBJECT

private slots:
    void writeFailsWhenDataCannotReachTheDisk_data();
    void writeFailsWhenDataCannotReachTheDisk();
};

void tst_KX_File_Unix::writeFailsWhenDataCannotReachTheDisk_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("size");

    // Small data waits in QFile's buffer and fails only when flushed; large
    // data is written through and cut short at once.
    QTest::newRow("fails at flush") << 1000 << 4000;
    QTest::newRow("fails during write") << 100000 << 1000000;
}

void tst_KX_File_Unix::writeFailsWhenDataCannotReachTheDisk()
{
    QFETCH(int, limit);
    QFETCH(int, size);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString qsPath = dir.filePath(QStringLiteral("KX_codes.txt"));
    const ChildResult result = writeUnderSizeLimit(QByteArray(size, 'c'), qsPath, rlim_t(limit));

    QCOMPARE(result.iResult, -4);
    QCOMPARE(result.iErrorCode, -4);
    QCOMPARE(result.qsErrorText,
             QStringLiteral("ERROR: Failed to write data to file(%1), bytes of written=%2, length of data=%3")
                 .arg(qsPath, QString::number(limit), QString::number(size)));
    QCOMPARE(result.qbaFile.size(), limit);
}

QTEST_GUILESS_MAIN(tst_KX_File_Unix)
#include "tst_kx_file_unix.moc"
