#include "KX_File.h"
#include "support/meta_methods.h"
#include "support/test_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

class tst_KX_File : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readFileLines_data();
    void readFileLines();
    void unreadablePaths_data();
    void unreadablePaths();
    void laterSuccessKeepsErrorText();
    void readMessageReportsSizeAndCount();
    void writeFile_data();
    void writeFile();
    void writeFileAppDirRelative_data();
    void writeFileAppDirRelative();
    void writeMessageReportsFailedWrite();
    void qtMetacast_data();
    void qtMetacast();
};

void tst_KX_File::initTestCase()
{
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
}

void tst_KX_File::readFileLines_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("zero bytes") << QByteArray() << QStringList();
    QTest::newRow("byte-order mark only") << QByteArray("\xEF\xBB\xBF") << QStringList();
    QTest::newRow("trailing line feed gives a final empty line")
        << QByteArray("a\nb\n") << QStringList({QStringLiteral("a"), QStringLiteral("b"), QString()});
    QTest::newRow("carriage return stays with its line")
        << QByteArray("a\r\nb") << QStringList({QStringLiteral("a\r"), QStringLiteral("b")});
    QTest::newRow("single line feed") << QByteArray("\n") << QStringList({QString(), QString()});
    QTest::newRow("blank lines kept")
        << QByteArray("a\n\n\nb") << QStringList({QStringLiteral("a"), QString(), QString(), QStringLiteral("b")});
    QTest::newRow("UTF-16LE with CR LF")
        << QByteArray("\xFF\xFE" "a\0\r\0\n\0b\0", 10) << QStringList({QStringLiteral("a\r"), QStringLiteral("b")});
    QTest::newRow("lines after a NUL byte are kept")
        << QByteArray("a\0b\nc", 5) << QStringList({QString::fromUtf16(u"a\0b", 3), QStringLiteral("c")});
}

void tst_KX_File::readFileLines()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, lines);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString qsPath = dir.filePath(QStringLiteral("codes.txt"));
    QVERIFY(writeBytes(qsPath, content));

    KX_File file;
    file.iErrorCode = 99;
    QCOMPARE(file.readFileLines(qsPath, QString()), lines);
    QCOMPARE(file.iErrorCode, 0);
    QVERIFY(file.qsErrorText.isNull());

    file.iErrorCode = 99;
    QCOMPARE(file.readFile(qsPath), content);
    QCOMPARE(file.iErrorCode, 0);
}

void tst_KX_File::unreadablePaths_data()
{
    QTest::addColumn<QString>("kind");
    // %1 stands for the path.
    QTest::addColumn<QString>("errorText");

    const QString qsNotRegular = QStringLiteral("ERROR: Failed to open file(%1), it is not a regular file");
    QTest::newRow("missing") << "missing" << systemErrorText(ENOENT, iWinFileNotFound);
#ifdef Q_OS_WIN
    QTest::newRow("directory") << "directory" << systemErrorText(EACCES, iWinAccessDenied);
#else
    QTest::newRow("directory") << "directory" << "file to open is a directory";
#endif
#ifdef Q_OS_UNIX
    QTest::newRow("FIFO") << "fifo" << qsNotRegular;
    QTest::newRow("character device") << "device" << qsNotRegular;
    QTest::newRow("dangling symbolic link") << "dangling" << "No such file or directory";
    QTest::newRow("symbolic link to a FIFO") << "link-to-fifo" << qsNotRegular;
#endif
#ifdef Q_OS_WIN
    // Reading a device may never end; not even opening it is safe.
    QTest::newRow("device namespace: NUL") << "device-nul" << qsNotRegular;
    QTest::newRow("DOS device name: NUL") << "dos-nul" << qsNotRegular;
    QTest::newRow("DOS device name with an extension: COM1.txt") << "dos-com1" << qsNotRegular;
#endif
    QTest::newRow("empty name") << "empty" << "No file name specified";
}

void tst_KX_File::unreadablePaths()
{
    QFETCH(QString, kind);
    QFETCH(QString, errorText);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString qsPath = dir.filePath(QStringLiteral("codes.txt"));
    const QByteArray qbaPath = QFile::encodeName(qsPath);
    const QByteArray qbaFifo = QFile::encodeName(dir.filePath(QStringLiteral("fifo")));
    if (kind == QLatin1String("directory")) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("codes.txt")));
#ifdef Q_OS_UNIX
    } else if (kind == QLatin1String("fifo")) {
        QCOMPARE(mkfifo(qbaPath.constData(), 0600), 0);
    } else if (kind == QLatin1String("device")) {
        qsPath = QStringLiteral("/dev/zero");
    } else if (kind == QLatin1String("dangling")) {
        QCOMPARE(symlink("no-such-target", qbaPath.constData()), 0);
    } else if (kind == QLatin1String("link-to-fifo")) {
        QCOMPARE(mkfifo(qbaFifo.constData(), 0600), 0);
        QCOMPARE(symlink(qbaFifo.constData(), qbaPath.constData()), 0);
#endif
#ifdef Q_OS_WIN
    } else if (kind == QLatin1String("device-nul")) {
        qsPath = QStringLiteral("\\\\.\\NUL");
    } else if (kind == QLatin1String("dos-nul")) {
        qsPath = QStringLiteral("NUL");
    } else if (kind == QLatin1String("dos-com1")) {
        qsPath = QStringLiteral("COM1.txt");
#endif
    } else if (kind == QLatin1String("empty")) {
        qsPath.clear();
    }

    // The name as QFile gives it: Windows' backslashes become slashes.
    const QString qsNamed = QFile(qsPath).fileName();
    // A FIFO or device that got opened would hang here, not fail.
    KX_File file;
    QCOMPARE(file.readFileLines(qsPath, QString()), QStringList());
    QCOMPARE(file.iErrorCode, int(QFileDevice::OpenError));
    QCOMPARE(file.qsErrorText, QString(errorText).replace(QLatin1String("%1"), qsNamed));

    file.iErrorCode = 0;
    file.qsErrorText.clear();
    QCOMPARE(file.readFile(qsPath), QByteArray());
    QCOMPARE(file.iErrorCode, int(QFileDevice::OpenError));
    QCOMPARE(file.qsErrorText, QString(errorText).replace(QLatin1String("%1"), qsNamed));
}

void tst_KX_File::laterSuccessKeepsErrorText()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString qsGood = dir.filePath(QStringLiteral("good.txt"));
    QVERIFY(writeBytes(qsGood, "code\n"));

    KX_File file;
    QCOMPARE(file.readFileLines(dir.filePath(QStringLiteral("missing.txt")), QString()), QStringList());
    const QString qsText = file.qsErrorText;
    QVERIFY(!qsText.isEmpty());

    QCOMPARE(file.readFileLines(qsGood, QString()), QStringList({QStringLiteral("code"), QString()}));
    QCOMPARE(file.iErrorCode, 0);
    QCOMPARE(file.qsErrorText, qsText);
}

void tst_KX_File::readMessageReportsSizeAndCount()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString qsPath = dir.filePath(QStringLiteral("codes%2.txt"));
    QVERIFY(writeBytes(qsPath, "12345"));

    // Reading from the middle delivers fewer bytes than the file holds.
    QFile device(qsPath);
    QVERIFY(device.open(QIODevice::ReadOnly));
    QVERIFY(device.seek(2));
    KX_File file;
    QCOMPARE(file.readAllData(&device), QByteArray());
    QCOMPARE(file.iErrorCode, -3);
    QCOMPARE(file.qsErrorText,
             QStringLiteral("ERROR: Failed to read data from file(%1), file size=5, length of data=3").arg(qsPath));
}

void tst_KX_File::writeFile_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("data");

    QTest::newRow("new file") << QByteArray() << QByteArray("a,\r\n");
    QTest::newRow("empty data") << QByteArray() << QByteArray();
    QTest::newRow("over a longer file") << QByteArray(10000, 'x') << QByteArray("short");
    QTest::newRow("larger than the write buffer") << QByteArray() << QByteArray(100000, 'y');
}

void tst_KX_File::writeFile()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, data);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString qsPath = dir.filePath(QStringLiteral("KX_codes.txt"));
    if (!before.isEmpty())
        QVERIFY(writeBytes(qsPath, before));

    KX_File file;
    QCOMPARE(file.writeFile(data, qsPath, false), 0);
    QCOMPARE(file.iErrorCode, 0);
    QVERIFY(QFileInfo::exists(qsPath));
    QCOMPARE(readBytes(qsPath), data);
}

void tst_KX_File::writeFileAppDirRelative_data()
{
    QTest::addColumn<bool>("appDirRelative");
    QTest::addColumn<bool>("absoluteName");
    QTest::addColumn<QString>("expectedDir");

    QTest::newRow("relative name, application directory") << true << false << "app";
    QTest::newRow("relative name, current directory") << false << false << "current";
    QTest::newRow("absolute name is used unchanged") << true << true << "other";
}

void tst_KX_File::writeFileAppDirRelative()
{
    QFETCH(bool, appDirRelative);
    QFETCH(bool, absoluteName);
    QFETCH(QString, expectedDir);

    QTemporaryDir current;
    QTemporaryDir other;
    QVERIFY(current.isValid() && other.isValid());
    const QString qsSaved = QDir::currentPath();
    QVERIFY(QDir::setCurrent(current.path()));

    const QString qsName = QStringLiteral("kx_file_test_%1.csv").arg(QCoreApplication::applicationPid());
    const QString qsGiven = absoluteName ? other.filePath(qsName) : qsName;
    QString qsExpected = current.filePath(qsName);
    if (expectedDir == QLatin1String("app"))
        qsExpected = QCoreApplication::applicationDirPath() + QLatin1Char('/') + qsName;
    else if (expectedDir == QLatin1String("other"))
        qsExpected = other.filePath(qsName);

    KX_File file;
    const int iResult = file.writeFile("data", qsGiven, appDirRelative);
    const QByteArray qbaWritten = readBytes(qsExpected);
    QFile::remove(qsExpected);
    QDir::setCurrent(qsSaved);
    QCOMPARE(iResult, 0);
    QCOMPARE(qbaWritten, QByteArray("data"));
}

void tst_KX_File::writeMessageReportsFailedWrite()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    KX_File file;
    QCOMPARE(file.writeFile("abc", dir.filePath(QStringLiteral("missing/KX_codes.txt")), false), -6);
    QCOMPARE(file.iErrorCode, int(QFileDevice::OpenError));
    QVERIFY(!file.qsErrorText.isEmpty());

    const QString qsPath = dir.filePath(QStringLiteral("read-only %1.txt"));
    QVERIFY(writeBytes(qsPath, "x"));
    QFile device(qsPath);
    QVERIFY(device.open(QIODevice::ReadOnly));
    QTest::ignoreMessage(QtWarningMsg,
                         "QIODevice::write (QFile, \"" + QDir::toNativeSeparators(qsPath).toUtf8() + "\"): ReadOnly device");
    QCOMPARE(file.writeData("abc", &device), -4);
    QCOMPARE(file.iErrorCode, -4);
    QCOMPARE(file.qsErrorText,
             QStringLiteral("ERROR: Failed to write data to file(%1), bytes of written=-1, length of data=3").arg(qsPath));
}

void tst_KX_File::qtMetacast_data()
{
    QTest::addColumn<QByteArray>("className");
    QTest::addColumn<QString>("expected");

    QTest::newRow("file: KX_File") << QByteArray("KX_File") << "self";
    QTest::newRow("file: kx_error") << QByteArray("kx_error") << "kx_error part";
    QTest::newRow("file: QFile") << QByteArray("QFile") << "self";
    QTest::newRow("file: null") << QByteArray() << "null";
}

void tst_KX_File::qtMetacast()
{
    QFETCH(QByteArray, className);
    QFETCH(QString, expected);

    KX_File file;
    QObject *pObject = &file;
    void *pPart = static_cast<kx_error *>(&file);
    QVERIFY(pPart != static_cast<void *>(pObject));
    QCOMPARE(metacastOf(pObject, className), expectedMetacast(pObject, pPart, expected));
}

QTEST_GUILESS_MAIN(tst_KX_File)
#include "tst_kx_file.moc"
