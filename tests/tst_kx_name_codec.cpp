#include "KX_NameCodec.h"

#include <QtTest>

// Unix names are bytes: each opens by its own bytes and shows what the
// locale can show, whatever characters or stray bytes it holds.
class tst_KX_NameCodec : public QObject
{
    Q_OBJECT

private slots:
    void names_data();
    void names();
};

void tst_KX_NameCodec::names_data()
{
    QTest::addColumn<QByteArray>("system");
    QTest::addColumn<QByteArray>("name");
    // Each byte no character stands for is U+DC00 + its value.
    QTest::addColumn<QString>("text");

    const QByteArray utf8("UTF-8");
    const QByteArray gbk("GBK");
    QTest::newRow("UTF-8, plain") << utf8 << QByteArray("codes.txt") << QStringLiteral("codes.txt");
    QTest::newRow("UTF-8, Chinese") << utf8 << QByteArray("\xe6\xb8\x85\xe5\x8d\x95.txt") << QStringLiteral("\u6e05\u5355.txt");
    // The low halves of these pairs lie in U+DC80..U+DCFF, where stray
    // bytes are kept.
    QTest::newRow("UTF-8, emoji") << utf8 << QByteArray("\xf0\x9f\x93\x8b.txt") << QStringLiteral("\U0001F4CB.txt");
    QTest::newRow("UTF-8, CJK Extension B") << utf8 << QByteArray("\xf0\xa0\x82\xa4.txt") << QStringLiteral("\U000200A4.txt");
    QTest::newRow("UTF-8, bytes FF and 80") << utf8 << QByteArray("a\xff\x80.txt") << QString::fromUtf16(u"a\xdcff\xdc80.txt");
    QTest::newRow("UTF-8, four-byte character beside a stray byte")
        << utf8 << QByteArray("\xf0\x9f\x93\x8b\xcb.txt") << QString::fromUtf16(u"\U0001F4CB\xdccb.txt");
    QTest::newRow("UTF-8, a stray byte that looks like a low half")
        << utf8 << QByteArray("\xcb\xf0\x9f\x93\x8b") << QString::fromUtf16(u"\xdccb\U0001F4CB");
    QTest::newRow("UTF-8, GBK name") << utf8 << QByteArray("\xd6\xd0.txt") << QString::fromUtf16(u"\xdcd6\xdcd0.txt");
    QTest::newRow("GBK, Chinese") << gbk << QByteArray("\xd6\xd0\xce\xc4.txt") << QStringLiteral("\u4e2d\u6587.txt");
    QTest::newRow("GBK, a lone lead byte") << gbk << QByteArray("\xd6\xd0\x81.txt") << QString::fromUtf16(u"\u4e2d\xdc81.txt");
    QTest::newRow("GBK, byte FF") << gbk << QByteArray("a\xff.txt") << QString::fromUtf16(u"a\xdcff.txt");
    QTest::newRow("GBK, a lead byte at the very end") << gbk << QByteArray("a.txt\xd6") << QString::fromUtf16(u"a.txt\xdcd6");
}

void tst_KX_NameCodec::names()
{
    QFETCH(QByteArray, system);
    QFETCH(QByteArray, name);
    QFETCH(QString, text);

    QTextCodec *pSystem = QTextCodec::codecForName(system);
    QVERIFY(pSystem);
    // Qt owns every codec made and deletes them when the program ends.
    auto *pNames = new KX_NameCodec(pSystem);
    QCOMPARE(pNames->toUnicode(name), text);
    QCOMPARE(pNames->fromUnicode(text), name);
}

QTEST_GUILESS_MAIN(tst_KX_NameCodec)
#include "tst_kx_name_codec.moc"
