#include "KX_STRING.h"

#include <QTextCodec>
#include <QtTest>

class tst_KX_STRING : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void decodeText_data();
    void decodeText();
    void fromGb2312_data();
    void fromGb2312();
};

void tst_KX_STRING::cleanup()
{
    QTextCodec::setCodecForLocale(nullptr);
}

void tst_KX_STRING::decodeText_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("codecName");
    QTest::addColumn<QByteArray>("localeCodec");
    QTest::addColumn<QString>("expected");

    const QByteArray utf8("UTF-8");
    const QByteArray latin1("ISO-8859-1");
    const QString qsNone;
    const QString qsUtf8 = QStringLiteral("UTF8");
    const QString qsE = QString(QChar(0xE9));
    const QString qsChinese = QString::fromUtf8("\xe4\xb8\xad");

    // Null expected strings stand for the null result of empty data.
    QTest::newRow("empty") << QByteArray() << qsNone << utf8 << QString();
    QTest::newRow("empty, UTF8") << QByteArray("") << qsUtf8 << utf8 << QString();

    QTest::newRow("UTF-16LE mark only") << QByteArray("\xFF\xFE") << qsNone << utf8 << QStringLiteral("");
    QTest::newRow("UTF-16BE mark only") << QByteArray("\xFE\xFF") << qsNone << utf8 << QStringLiteral("");
    QTest::newRow("UTF-16LE") << QByteArray("\xFF\xFE" "A\0B\0", 6) << qsNone << utf8 << QStringLiteral("AB");
    QTest::newRow("UTF-16BE") << QByteArray("\xFE\xFF\0A\0B", 6) << qsNone << utf8 << QStringLiteral("AB");
    QTest::newRow("UTF-16LE, odd length") << QByteArray("\xFF\xFE" "A\0B", 5) << qsNone << utf8 << QStringLiteral("A");
    QTest::newRow("UTF-16LE mark wins over UTF8")
        << QByteArray("\xFF\xFE" "A\0", 4) << qsUtf8 << utf8 << QStringLiteral("A");
    QTest::newRow("UTF-16LE, NUL unit kept")
        << QByteArray("\xFF\xFE" "A\0\0\0B\0", 8) << qsNone << utf8 << QString::fromUtf16(u"A\0B", 3);
    QTest::newRow("UTF-16LE, CJK and astral")
        << QByteArray("\xFF\xFE\x2d\x4e\x3d\xd8\x00\xde", 8) << qsNone << utf8 << QString::fromUtf8("\xe4\xb8\xad\xf0\x9f\x98\x80");
    QTest::newRow("UTF-16LE without mark is local 8-bit, whole")
        << QByteArray("A\0B\0", 4) << qsNone << utf8 << QString::fromUtf16(u"A\0B\0", 4);
    QTest::newRow("single 0xFF is local 8-bit") << QByteArray("\xFF") << qsNone << latin1 << QString(QChar(0xFF));

    QTest::newRow("UTF-8 mark, no codec name")
        << QByteArray("\xEF\xBB\xBF\xc3\xa9") << qsNone << latin1 << qsE;
    QTest::newRow("UTF-8 mark, UTF8") << QByteArray("\xEF\xBB\xBF\xc3\xa9") << qsUtf8 << latin1 << qsE;
    QTest::newRow("UTF-8 mark, lower case name")
        << QByteArray("\xEF\xBB\xBF\xc3\xa9") << QStringLiteral("utf8") << latin1 << qsE;
    QTest::newRow("UTF-8 mark only") << QByteArray("\xEF\xBB\xBF") << qsNone << utf8 << QStringLiteral("");
    QTest::newRow("UTF-8 without mark, UTF8") << QByteArray("\xc3\xa9") << qsUtf8 << latin1 << qsE;
    QTest::newRow("UTF-8 without mark, no codec name")
        << QByteArray("\xc3\xa9") << qsNone << latin1 << QString::fromUtf8("\xc3\x83\xc2\xa9");
    QTest::newRow("UTF-8 without mark, utf8")
        << QByteArray("\xc3\xa9") << QStringLiteral("utf8") << latin1 << QString::fromUtf8("\xc3\x83\xc2\xa9");
    QTest::newRow("UTF-8 without mark, UTF-8")
        << QByteArray("\xc3\xa9") << QStringLiteral("UTF-8") << latin1 << QString::fromUtf8("\xc3\x83\xc2\xa9");
    QTest::newRow("invalid UTF-8 becomes replacement characters")
        << QByteArray("a\xff" "b") << qsUtf8 << latin1 << QString::fromUtf8("a\xef\xbf\xbd" "b");
    QTest::newRow("UTF-8, NUL byte kept")
        << QByteArray("\xEF\xBB\xBF" "a\0b", 6) << qsNone << latin1 << QString::fromUtf16(u"a\0b", 3);
    QTest::newRow("local 8-bit, NUL byte kept")
        << QByteArray("a\0b\n", 4) << qsNone << latin1 << QString::fromUtf16(u"a\0b\n", 4);
    QTest::newRow("GBK locale") << QByteArray("\xd6\xd0") << qsNone << QByteArray("GBK") << qsChinese;
}

void tst_KX_STRING::decodeText()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, codecName);
    QFETCH(QByteArray, localeCodec);
    QFETCH(QString, expected);

    QTextCodec *pCodec = QTextCodec::codecForName(localeCodec);
    QVERIFY(pCodec);
    QTextCodec::setCodecForLocale(pCodec);

    const QString qsText = KX_STRING::decodeText(data, codecName);
    QCOMPARE(qsText, expected);
    QCOMPARE(qsText.isNull(), expected.isNull());
}

void tst_KX_STRING::fromGb2312_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");

    QTest::newRow("success prefix") << QByteArray("\xb3\xc9\xb9\xa6: ") << QString::fromUtf8("\xe6\x88\x90\xe5\x8a\x9f: ");
    QTest::newRow("sheet header")
        << QByteArray("\xc8\xcf\xd6\xa4\xc2\xeb,\xca\xc7\xb7\xf1\xd2\xd1\xca\xb9\xd3\xc3")
        << QString::fromUtf8("\xe8\xae\xa4\xe8\xaf\x81\xe7\xa0\x81,\xe6\x98\xaf\xe5\x90\xa6\xe5\xb7\xb2\xe4\xbd\xbf\xe7\x94\xa8");
    QTest::newRow("fullwidth comma") << QByteArray("\xa3\xac ") << QString::fromUtf8("\xef\xbc\x8c ");
    QTest::newRow("stops at NUL") << QByteArray("ab\0cd", 5) << QStringLiteral("ab");
    QTest::newRow("empty") << QByteArray("") << QString();
}

void tst_KX_STRING::fromGb2312()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);

    QCOMPARE(KX_STRING::fromGb2312(bytes.constData()), expected);
    QCOMPARE(KX_STRING::fromGb2312(nullptr), QString());
}

QTEST_GUILESS_MAIN(tst_KX_STRING)
#include "tst_kx_string.moc"
