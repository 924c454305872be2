#include "support/safety_support.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

// Locales: lists and names in the encodings of the locale and of others, their sheets named by the
// same bytes.
class tst_SafetyLocales : public QObject
{
    Q_OBJECT

private slots:
    void listsAndNamesUnderLocales_data();
    void listsAndNamesUnderLocales();
};

void tst_SafetyLocales::listsAndNamesUnderLocales_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("list");
    // What the console shows, in the locale's encoding, and the sheet.
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArray>("sheet");

    const QString qsGbk = QStringLiteral("zh_CN.GBK");
    const QByteArray qbaCjkRows = sheet("中文码一,\r\n中文码二三,\r\n");
    QTest::newRow("GBK locale, GBK list and name")
        << qsGbk << gbk("清单.txt") << gbk("中文码一\r\n中文码二三\r\n")
        << gbk(warning(1, "中文码二三", "清单.txt") + success("清单.txt")) << qbaCjkRows;
    // Notepad saves UTF-8 without a mark; its first line is a title.
    const QByteArray qbaTitled("兑换码\nA0001\nA0002\n");
    const QByteArray qbaTitledOutput = warning(1, "A0001", "codes.txt") + warning(2, "A0002", "codes.txt") + success("codes.txt");
    const QByteArray qbaTitledSheet = sheet("兑换码,\r\nA0001,\r\nA0002,\r\n");
    QTest::newRow("GBK locale, UTF-8 list without a mark")
        << qsGbk << QByteArray("codes.txt") << qbaTitled << gbk(qbaTitledOutput) << qbaTitledSheet;
    QTest::newRow("GBK locale, UTF-8 list without a mark, CR LF")
        << qsGbk << QByteArray("codes.txt") << QByteArray(qbaTitled).replace("\n", "\r\n") << gbk(qbaTitledOutput)
        << qbaTitledSheet;
    QTest::newRow("GBK locale, lead byte at the end of a line and of the list")
        << qsGbk << QByteArray("codes.txt") << QByteArray("CD\x81\nA0001\nEF\x81")
        << gbk(warning(1, "A0001", "codes.txt")) + "\n" + gbk(success("codes.txt").mid(1))
        << sheet("CD\xef\xbf\xbd,\r\nA0001,\r\nEF\xef\xbf\xbd,\r\n");
    QTest::newRow("C locale, UTF-8 list without a mark")
        << "C" << QByteArray("codes.txt") << qbaTitled << qbaTitledOutput << qbaTitledSheet;
    // Names from a Windows zip or another locale: the sheet takes the same
    // bytes, the console shows what it can.
    QTest::newRow("UTF-8 locale, GBK name") << "C.UTF-8" << gbk("中文.txt") << QByteArray("A1\n")
                                           << success("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd.txt")
                                           << sheet("A1,\r\n");
    QTest::newRow("UTF-8 locale, Latin-1 name") << "C.UTF-8" << QByteArray("caf\xe9.txt") << QByteArray("A1\n")
                                               << success("caf\xef\xbf\xbd.txt") << sheet("A1,\r\n");
    // Beyond the BMP: a character's second half is no byte of its own.
    QTest::newRow("UTF-8 locale, emoji name") << "C.UTF-8" << QByteArray("\xf0\x9f\x93\x8b.txt") << QByteArray("A1\n")
                                             << success("\xf0\x9f\x93\x8b.txt") << sheet("A1,\r\n");
    QTest::newRow("UTF-8 locale, CJK Extension B name")
        << "C.UTF-8" << QByteArray("\xf0\xa0\x82\xa4.txt") << QByteArray("A1\n") << success("\xf0\xa0\x82\xa4.txt")
        << sheet("A1,\r\n");
    QTest::newRow("UTF-8 locale, bytes FF and 80") << "C.UTF-8" << QByteArray("a\xff\x80.txt") << QByteArray("A1\n")
                                                  << success("a\xef\xbf\xbd\xef\xbf\xbd.txt") << sheet("A1,\r\n");
    QTest::newRow("UTF-8 locale, four-byte character beside a stray byte")
        << "C.UTF-8" << QByteArray("\xf0\x9f\x93\x8b\xcb.txt") << QByteArray("A1\n")
        << success("\xf0\x9f\x93\x8b\xef\xbf\xbd.txt") << sheet("A1,\r\n");
    // Byte FF is no GBK character: never a private-use stand-in that
    // shows as a blank, nor the raw byte in a message.
    QTest::newRow("GBK locale, byte FF in a list and in a name")
        << qsGbk << QByteArray("a\xff.txt") << QByteArray("12\xff" "34\nAB\xff\n")
        << gbk(warning(1, "AB\xef\xbf\xbd", "a?.txt") + success("a?.txt")) << sheet("12\xef\xbf\xbd" "34,\r\nAB\xef\xbf\xbd,\r\n");
    QTest::newRow("GBK locale, a lone lead byte in a name")
        << qsGbk << QByteArray("\xd6\xd0\x81.txt") << QByteArray("A1\n") << gbk(success("中?.txt")) << sheet("A1,\r\n");
}

void tst_SafetyLocales::listsAndNamesUnderLocales()
{
    QFETCH(QString, locale);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, list);
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, sheet);

    // The build makes the locale once, where the package locales lets it.
    if (locale == QLatin1String("zh_CN.GBK") && !QFileInfo(QStringLiteral(TEST_LOCALES_DIR "/zh_CN.GBK")).isDir())
        QSKIP("localedef could not make a GBK locale (package locales)");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray qbaDir = QFile::encodeName(dir.path()) + '/';
    const int iHandle = ::open((qbaDir + name).constData(), O_WRONLY | O_CREAT, 0644);
    QVERIFY(iHandle >= 0);
    QCOMPARE(::write(iHandle, list.constData(), size_t(list.size())), ssize_t(list.size()));
    ::close(iHandle);

    // The shell hands over the name's bytes as they are on disk.
    RunOptions options;
    options.qsShell = QStringLiteral("exec \"$@\" *");
    options.qslEnvironment = QStringList{QStringLiteral("LOCPATH=" TEST_LOCALES_DIR), QStringLiteral("LC_ALL=") + locale};
    const Run run = runTool(dir.path(), {}, options);
    QVERIFY2(run.bFinished && run.iExitCode == 0, qPrintable(failureText(run)));
    QCOMPARE(run.qbaErr, QByteArray());
    QCOMPARE(run.qbaOut, output);
    QCOMPARE(readByName(qbaDir + "KX_" + name), sheet);
    QCOMPARE(readByName(qbaDir + name), list);
    QCOMPARE(takeEntries(qbaDir), QByteArrayList({"KX_" + name, name}));
}

QTEST_GUILESS_MAIN(tst_SafetyLocales)
#include "tst_safety_locales.moc"
