#include "KX_Console.h"
#include "support/command_line.h"
#include "support/random_inputs.h"
#include "support/test_files.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

// The console's own UTF-8 encoder against QString::toUtf8() on seeded random
// messages from every plane, each compared byte for byte as it reaches
// standard output.
class tst_ReferenceConsole : public QObject
{
    Q_OBJECT

private slots:
    void messagesMatchToUtf8();
};

namespace {

// UTF-16 units of every kind in runs: ASCII runs long and short (the encoder
// takes four at a time), two- and three-byte characters, pairs from each
// plane, halves of pairs on their own, noncharacters.
QString randomMessage(QRandomGenerator &random)
{
    QString qsText;
    for (int iRuns = random.bounded(0, 8); iRuns > 0; --iRuns) {
        const int iLength = random.bounded(1, 10);
        const int iKind = random.bounded(0, 7);
        for (int i = 0; i < iLength; ++i) {
            switch (iKind) {
            case 0:
            case 1:
                qsText += QChar(ushort(random.bounded(0, 0x80)));
                break;
            case 2:
                qsText += QChar(ushort(random.bounded(0x80, 0x800)));
                break;
            case 3: {
                const ushort c = ushort(random.bounded(0x800, 0xF800));
                qsText += QChar(c >= 0xD800 ? ushort(c + 0x800) : c);
                break;
            }
            case 4: {
                const uint cp = uint(random.bounded(0x10000, 0x110000));
                qsText += QChar(QChar::highSurrogate(cp));
                qsText += QChar(QChar::lowSurrogate(cp));
                break;
            }
            case 5:
                qsText += QChar(ushort(random.bounded(0xD800, 0xE000)));
                break;
            default:
                qsText += QChar(ushort(random.bounded(0, 2) ? 0xFFFF : 0xFFFE));
            }
        }
    }
    return qsText;
}

// Emits each message in turn once the event loop runs, and notes where
// standard output stood after each.
class Emitter : public KX_Console
{
public:
    Emitter(CommandLine &commandLine, const QVector<QString> &qvMessages)
        : KX_Console(commandLine.iArgc, commandLine.qvPointers.data())
        , m_qvMessages(qvMessages)
    {
    }

    void run() override
    {
        for (const QString &qsMessage : qAsConst(m_qvMessages)) {
            emit sendOutputMessage(qsMessage);
            // A file takes the messages in large pieces; each is out here.
            flushOutput();
            qvEnds.append(qint64(::lseek(STDOUT_FILENO, 0, SEEK_CUR)));
        }
        QCoreApplication::exit(0);
    }

    QVector<qint64> qvEnds;

private:
    QVector<QString> m_qvMessages;
};

} // namespace

void tst_ReferenceConsole::messagesMatchToUtf8()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QRandomGenerator random(20261216);
    QVector<QString> qvMessages;
    const int iCount = randomInputCount(20000);
    for (int i = 0; i < iCount; ++i)
        qvMessages.append(randomMessage(random));

    // Standard output goes to a file for as long as the messages are written.
    const QByteArray qbaOutput = QFile::encodeName(dir.filePath(QStringLiteral("console.txt")));
    const int iFile = ::open(qbaOutput.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(iFile >= 0);
    fflush(stdout);
    const int iSaved = ::dup(STDOUT_FILENO);
    QVERIFY(iSaved >= 0);
    QCOMPARE(::dup2(iFile, STDOUT_FILENO), STDOUT_FILENO);
    ::close(iFile);
    QVector<qint64> qvEnds;
    {
        CommandLine commandLine({"console"});
        Emitter app(commandLine, qvMessages);
        QCoreApplication::exec();
        qvEnds = app.qvEnds;
    }
    fflush(stdout);
    ::dup2(iSaved, STDOUT_FILENO);
    ::close(iSaved);
    QCOMPARE(qvEnds.size(), qvMessages.size());

    const QByteArray qbaWritten = readBytes(dir.filePath(QStringLiteral("console.txt")));
    int iDiffering = 0;
    int iShortest = -1;
    QString qsShortest;
    for (int i = 0; i < iCount; ++i) {
        const qint64 iStart = i == 0 ? 0 : qvEnds.at(i - 1);
        const QByteArray qbaGot = qbaWritten.mid(int(iStart), int(qvEnds.at(i) - iStart));
        const QByteArray qbaExpected = qvMessages.at(i).toUtf8();
        if (qbaGot == qbaExpected)
            continue;
        ++iDiffering;
        if (iShortest >= 0 && qvMessages.at(i).size() >= qvMessages.at(iShortest).size())
            continue;
        iShortest = i;
        QStringList qslUnits;
        for (const QChar c : qvMessages.at(i))
            qslUnits.append(QString::number(c.unicode(), 16).toUpper());
        qsShortest = QStringLiteral("message %1, wrote %2, QString::toUtf8() gives %3")
                         .arg(qslUnits.join(QLatin1Char(' ')), QString::fromLatin1(qbaGot.toHex(' ')),
                              QString::fromLatin1(qbaExpected.toHex(' ')));
    }
    qInfo("%d messages compared, %d differ", iCount, iDiffering);
    QVERIFY2(iDiffering == 0, qPrintable(QStringLiteral("%1 of %2 messages differ; the shortest: %3")
                                             .arg(iDiffering)
                                             .arg(iCount)
                                             .arg(qsShortest)));
}

// No QTEST_GUILESS_MAIN: the test builds the console application itself.
int main(int argc, char **argv)
{
    tst_ReferenceConsole test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_reference_console.moc"
