/*
 * Runs KX_SheetConverter over lists in temporary folders and checks both the sheet it leaves and
 * the Result it returns. Generated lists are compared with an oracle at several chunk sizes, while
 * the other tests use the warning handler as a way into the middle of a conversion: it changes the
 * list, or puts a folder where the sheet belongs, before convert() has finished. Those tests
 * depend on a list whose codes differ in length, since without a warning nothing would be changed.
 * The locale's codec is shared by the whole process, so the tests that set it do so through a
 * guard before they build or convert a list.
 */
#include "support/sheet_oracle.h"
#include "support/sweep_cases.h"
#include "support/test_files.h"

#include "KX_File.h"
#include "KX_SheetConverter.h"

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/xattr.h>
#include <unistd.h>
#endif


// Qt Test calls the slot ending in _data first and then runs its partner once for each row, so no
// row sees the temporary folder of another.
class tst_SheetConverter : public QObject
{
    Q_OBJECT

private slots:
    void matchesTheReference_data();
    void matchesTheReference();
    void listChangingWhileReadIsRefused_data();
    void listChangingWhileReadIsRefused();
    void writeFailures_data();
    void writeFailures();
};

void tst_SheetConverter::matchesTheReference_data()
{
    QTest::addColumn<QByteArray>("localeCodec");

    for (const char *pszCodec : {"UTF-8", "GBK", "windows-1252"})
        QTest::newRow(pszCodec) << QByteArray(pszCodec);
}

// Each list at every chunk size in turn, so that it is written once.
void tst_SheetConverter::matchesTheReference()
{
    QFETCH(QByteArray, localeCodec);

    // Has to come before codecForLocale() is asked, as the sweep's cases are built from the codec
    // that call returns.
    const LocaleCodecGuard codec(localeCodec);
    QVERIFY(codec.isValid());
    QTextCodec *pCodec = QTextCodec::codecForLocale();
    QTemporaryDir dir(sweepFolderTemplate());
    QVERIFY(dir.isValid());

    const QList<QByteArray> qbalCases = sweepCases(pCodec, 400);
    QStringList qslDifferences;
    for (const QByteArray &qbaCase : qAsConst(qbalCases)) {
        // The first chunk size that differs ends the round for its case. A case thus adds at most
        // one entry, and the number of differences can be set against the number of cases in the
        // final message.
        for (int iChunkSize : {1, 2, 3, 5, 7, 64, 0}) {
            const QString qsDifference = compareWithOracle(qbaCase, dir.path(), iChunkSize);
            if (!qsDifference.isEmpty()) {
                qslDifferences.append(qsDifference);
                break;
            }
        }
    }
    QVERIFY2(qslDifferences.isEmpty(), qPrintable(sweepFailure(qslDifferences, qbalCases.size())));
}

void tst_SheetConverter::listChangingWhileReadIsRefused_data()
{
    // The word is matched in the warning handler below. One that no branch there knows would
    // change nothing, and a row that expects no refusal would then pass without having tested
    // anything.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QByteArray>("codec");
    // Written long before it is read, or just now: within the same tick of
    // the file system's clock a write leaves every time as it was.
    QTest::addColumn<bool>("bFresh");
    QTest::addColumn<bool>("bRefused");

    QTest::newRow("grows") << QStringLiteral("grow") << QByteArray("UTF-8") << false << true;
    QTest::newRow("shrinks") << QStringLiteral("shrink") << QByteArray("UTF-8") << false << true;
    // The size stays: only the times tell, or the bytes themselves.
    QTest::newRow("other codes of the same size") << QStringLiteral("rewrite") << QByteArray("UTF-8") << false << true;
    // Read again after the decision for UTF-8, as the rest is no more.
    QTest::newRow("overwritten after the encoding decision") << QStringLiteral("rewrite") << QByteArray("GBK") << false
                                                             << true;
    QTest::newRow("other codes, modification time put back") << QStringLiteral("rewrite-keep-time")
                                                             << QByteArray("UTF-8") << false << true;
    QTest::newRow("other codes, within the second it was written") << QStringLiteral("rewrite") << QByteArray("UTF-8")
                                                                   << true << true;
    QTest::newRow("other codes, just written, time put back") << QStringLiteral("rewrite-keep-time")
                                                              << QByteArray("GBK") << true << true;

    // Only the list's details change: its bytes are still the ones read.
    for (const bool bFresh : {false, true}) {
        const char *pszAge = bFresh ? "just written" : "old";
        QTest::addRow("rights changed, %s", pszAge) << QStringLiteral("rights") << QByteArray("UTF-8") << bFresh << false;
        QTest::addRow("read time set, %s", pszAge) << QStringLiteral("access-time") << QByteArray("UTF-8") << bFresh
                                                   << false;
#ifdef Q_OS_UNIX
        QTest::addRow("hard link made, %s", pszAge) << QStringLiteral("link") << QByteArray("GBK") << bFresh << false;
        QTest::addRow("moved to another folder, %s", pszAge) << QStringLiteral("move") << QByteArray("UTF-8") << bFresh
                                                             << false;
        QTest::addRow("owner set to itself, %s", pszAge) << QStringLiteral("owner") << QByteArray("UTF-8") << bFresh
                                                         << false;
        QTest::addRow("extended attribute set, %s", pszAge) << QStringLiteral("attribute") << QByteArray("UTF-8")
                                                            << bFresh << false;
#endif
    }
}

void tst_SheetConverter::listChangingWhileReadIsRefused()
{
    QFETCH(QString, change);
    QFETCH(QByteArray, codec);
    QFETCH(bool, bFresh);
    QFETCH(bool, bRefused);

    const LocaleCodecGuard localeCodec(codec);
    QVERIFY(localeCodec.isValid());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Not const: the row that moves the list points this at the new place, where the bytes are
    // read back at the end.
    QString qsInput = dir.filePath(QStringLiteral("codes.txt"));
    const QString qsOutput = dir.filePath(QStringLiteral("KX_codes.txt"));
    // A first line beyond ASCII, so that a list without a mark is decided.
    QByteArray qbaList("\xe4\xb8\xad\n");
    // Lengths run from one to five C and then over again. The first line is a single character, so
    // the reference length is 1: the line C agrees with it and CC brings the first warning, nine
    // bytes into a list of 4004. With chunks of 64 bytes nearly all of the list has yet to be
    // turned into rows then.
    for (int i = 0; i < 1000; ++i)
        qbaList += QByteArray(1 + i % 5, 'C') + "\n";
    QVERIFY(writeBytes(qsInput, qbaList));
    // The sheet of the list as it is, before anything touches it.
    const QString qsUntouched = dir.filePath(QStringLiteral("KX_untouched"));
    QCOMPARE(KX_SheetConverter().convert(qsInput, qsUntouched).outcome, KX_SheetConverter::Written);
    const QByteArray qbaSheet = readBytes(qsUntouched);
    // Removed so that the count of files at the end finds just the list and the earlier sheet.
    QVERIFY(QFile::remove(qsUntouched));
    // An old list has other times after any change now, even where the file
    // system counts time coarsely; a new one need not.
    // Times in whole milliseconds, so that one put back is the same.
    QFile input(qsInput);
    const QDateTime written = QDateTime::currentDateTimeUtc().addDays(bFresh ? 0 : -30);
    QVERIFY(input.open(QIODevice::ReadWrite));
    QVERIFY(input.setFileTime(written, QFileDevice::FileModificationTime));
    input.close();
    const QByteArray qbaEarlier("an earlier sheet");
    QVERIFY(writeBytes(qsOutput, qbaEarlier));

    // The first warning comes while the list is being read: change it then.
    KX_SheetConverter converter;
    converter.setChunkSize(64);
    int iWarnings = 0;
    // A QVERIFY that fails in here records the failure but leaves only the handler; convert()
    // still runs to its end.
    converter.setWarningHandler([&](qint64, QStringView) {
        // Nearly every later code warns too. Counting them all but acting on the first alone makes
        // the change happen once.
        if (iWarnings++ != 0)
            return;
        if (change == QLatin1String("grow")) {
            QVERIFY(input.open(QIODevice::Append) && input.write("DDD\n") == 4);
        } else if (change == QLatin1String("shrink")) {
            QVERIFY(input.resize(qbaList.size() / 2));
        } else if (change.startsWith(QLatin1String("rewrite"))) {
            // One letter for another keeps the size at 4004 bytes and leaves the first line alone,
            // so neither the length nor the encoding gives the change away.
            QVERIFY(input.open(QIODevice::ReadWrite) && input.write(QByteArray(qbaList).replace('C', 'X')) == qbaList.size());
            // The flush comes first because bytes still in QFile's buffer would be written at
            // close() and move the modification time again.
            if (change.endsWith(QLatin1String("keep-time")))
                QVERIFY(input.flush() && input.setFileTime(written, QFileDevice::FileModificationTime));
        } else if (change == QLatin1String("rights")) {
            QVERIFY(input.setPermissions(QFileDevice::ReadOwner));
        } else if (change == QLatin1String("access-time")) {
            // setFileTime() works only on an open file, though nothing is read or written here.
            QVERIFY(input.open(QIODevice::ReadOnly));
            QVERIFY(input.setFileTime(written.addSecs(-60), QFileDevice::FileAccessTime));
        }
#ifdef Q_OS_UNIX
        const QByteArray qbaInput = QFile::encodeName(qsInput);
        if (change == QLatin1String("link")) {
            QCOMPARE(::link(qbaInput.constData(), QFile::encodeName(dir.filePath(QStringLiteral("snap.txt"))).constData()), 0);
        } else if (change == QLatin1String("move")) {
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("done")));
            qsInput = dir.filePath(QStringLiteral("done/codes.txt"));
            // The old path comes from the QFile, as qsInput already names the new one.
            QVERIFY(QFile::rename(input.fileName(), qsInput));
        } else if (change == QLatin1String("owner")) {
            QCOMPARE(::chown(qbaInput.constData(), ::getuid(), ::getgid()), 0);
        } else if (change == QLatin1String("attribute")) {
            QCOMPARE(::setxattr(qbaInput.constData(), "user.synced", "1", 1, 0), 0);
        }
#endif
        // Writes out what QFile still buffers, such as the grown line, so that the change is on
        // disk before the converter goes on.
        input.close();
    });

    const KX_SheetConverter::Result result = converter.convert(qsInput, qsOutput);
    // Shows that the handler ran at all. Without this the rows that expect a normal sheet would
    // pass on an untouched list.
    QVERIFY(iWarnings > 0);
    if (!bRefused) {
        QCOMPARE(result.outcome, KX_SheetConverter::Written);
        QCOMPARE(readBytes(qsOutput), qbaSheet);
        QCOMPARE(readBytes(qsInput), qbaList);
        return;
    }
    QCOMPARE(result.outcome, KX_SheetConverter::Changed);
    // A refusal must leave the earlier sheet byte for byte as it was, and the two files counted
    // below are that sheet and the list: no half-written file stays behind, hidden or not.
    QCOMPARE(result.code(), kx_result::ShortRead);
    QCOMPARE(readBytes(qsOutput), qbaEarlier);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

void tst_SheetConverter::writeFailures_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("reason");

    // The sheet's folder does not exist: nothing can be opened.
    QTest::newRow("not opened") << "missing-folder" << -6 << systemErrorText(ENOENT, iWinPathNotFound);
    // A folder appears at the name while the list is read: the final
    // replacement fails, and that must not pass for success.
    QTest::newRow("final replacement fails") << "folder-appears" << -4 << systemErrorText(EISDIR, iWinAccessDenied);
}

void tst_SheetConverter::writeFailures()
{
    QFETCH(QString, failure);
    QFETCH(int, result);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString qsInput = dir.filePath(QStringLiteral("codes.txt"));
    // BB is the only code that differs from the first one's length of three, so there is exactly
    // one warning. A second one would call mkdir() on a folder that is already there, which fails.
    QVERIFY(writeBytes(qsInput, "AAA\nBB\nCCC\n"));
    const QString qsOutput = failure == QLatin1String("missing-folder") ? dir.filePath(QStringLiteral("none/KX_codes.txt"))
                                                                        : dir.filePath(QStringLiteral("KX_codes.txt"));

    KX_SheetConverter converter;
    converter.setWarningHandler([&](qint64, QStringView) {
        if (failure == QLatin1String("folder-appears"))
            QVERIFY(QDir().mkdir(qsOutput));
    });
    const KX_SheetConverter::Result actual = converter.convert(qsInput, qsOutput);
    // The expected outcome follows from the row's number: the code of NotOpened asks for that
    // outcome, and a row with another number asks for WriteFailed.
    QCOMPARE(actual.outcome, result == kx_result::NotOpened ? KX_SheetConverter::NotOpened : KX_SheetConverter::WriteFailed);
    QCOMPARE(int(actual.code()), result);
    QCOMPARE(actual.failure.reason, KX_Failure::System);
    QCOMPARE(actual.failure.error.text(), reason);
    // The folder in the way is still there after the failed replacement, and nothing else has been
    // added beside the list.
    QCOMPARE(folderEntries(dir.path()), failure == QLatin1String("missing-folder")
                          ? QStringList{QStringLiteral("codes.txt")}
                          : QStringList({QStringLiteral("KX_codes.txt"), QStringLiteral("codes.txt")}));
}

QTEST_GUILESS_MAIN(tst_SheetConverter)
#include "tst_sheet_converter.moc"
