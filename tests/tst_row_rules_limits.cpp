#include "KX_RowRules.h"
#include "KX_RowBuffer.h"

#include <QtTest>

// The row rules at sizes no list file in a test can have.
class tst_RowRulesLimits : public QObject
{
    Q_OBJECT

private slots:
    void countPastTwoBillionLines();
};

void tst_RowRulesLimits::countPastTwoBillionLines()
{
    KX_RowBuffer rowBuffer(nullptr);
    QList<qint64> warnedLines;
    KX_RowRules rules(rowBuffer, [&](qint64 iLine, QStringView) { warnedLines.append(iLine); });
    const char acFirst[] = "abcd";
    QVERIFY(rules.takeLine(acFirst, acFirst + 4, true, QStringView()));
    // 2^31 + 1 blank lines, a block of them at a time, then a short code.
    const QByteArray qbaBlank(1 << 26, '\n');
    for (int i = 0; i < 32; ++i)
        QVERIFY(rules.takeAsciiLines(qbaBlank.constData(), qbaBlank.constData() + qbaBlank.size()));
    const char acLast[] = "\nab\n";
    QVERIFY(rules.takeAsciiLines(acLast, acLast + 4));
    QCOMPARE(warnedLines, QList<qint64>{(qint64(1) << 31) + 2});
}

QTEST_GUILESS_MAIN(tst_RowRulesLimits)
#include "tst_row_rules_limits.moc"
