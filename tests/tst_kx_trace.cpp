/*
 * Tests the tracer's line format and nesting depth, the opening and switching of logs, delivery
 * across threads, the tracing macros and the meta-object. Log names are relative, so init() sets
 * up a fresh temporary current directory and cleanup() lets go of it. The log tests trace through
 * a KX_TRACE and read the file back, often through logTexts(), which checks each line's suffix and
 * returns the bare texts. The macro test works on the global g_trace, which outlives the slot and
 * is closed again before it ends.
 */
#include "KX_TRACE.h"
#include "support/meta_methods.h"
#include "support/test_files.h"

#include <QDir>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

QByteArray readLog(const QString &qsName = QStringLiteral("trace_log.txt"))
{
    return readBytes(qsName);
}

QString threadHex(Qt::HANDLE pThread)
{
    return QString::number(reinterpret_cast<quintptr>(pThread), 16);
}

// Splits a log into its texts, checking every line's suffix on the way.
QStringList logTexts(const QByteArray &qbaLog, Qt::HANDLE pThread)
{
    QStringList qslTexts;
    // The dot has to match line feeds too, since lines are split at CR LF and a text may hold a
    // lone one. The first group is greedy, so if a text contains something like the suffix, the
    // last one counts.
    const QRegularExpression suffix(QStringLiteral("^(.*) tid:0x%1 time:(\\d+)$").arg(threadHex(pThread)),
                                    QRegularExpression::DotMatchesEverythingOption);
    QStringList qslLines = QString::fromUtf8(qbaLog).split(QStringLiteral("\r\n"));
    // A log that ends in CR LF splits into one empty piece too many. An empty log is one empty
    // piece, so it gives an empty list.
    if (qslLines.value(qslLines.size() - 1).isEmpty())
        qslLines.removeLast();
    int iLastElapsed = 0;
    for (const QString &qsLine : qAsConst(qslLines)) {
        const QRegularExpressionMatch match = suffix.match(qsLine);
        // A fault comes back as a list of one marked text, so the caller's comparison fails and
        // prints the line.
        if (!match.hasMatch())
            return {QStringLiteral("<bad line> ") + qsLine};
        const int iElapsed = match.captured(2).toInt();
        if (iElapsed < iLastElapsed)
            return {QStringLiteral("<time went back> ") + qsLine};
        iLastElapsed = iElapsed;
        qslTexts.append(match.captured(1));
    }
    return qslTexts;
}

} // namespace

// Outside the anonymous namespace, so that its traced names are the same
// with every compiler.
struct Traced
{
    // Calls mirror() before it returns, so one call gives four log lines: enter add, enter mirror,
    // leave mirror, leave add. iReturnLine tells the test which line number the last one must
    // carry.
    static int add(int iA, int iB, int &iReturnLine)
    {
        KX_TRACE_ENTER();
        const int iSum = mirror(iA) + iB;
        // Both statements have to share a line: __LINE__ must be the number the macro records, and
        // on two lines they would differ by one.
        iReturnLine = __LINE__; KX_TRACE_RETURN_INT(iSum);
    }
    static int mirror(int iValue)
    {
        KX_TRACE_ENTER();
        KX_TRACE_RETURN_VAR(iValue);
    }
};

class tst_KX_TRACE : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void constructionTouchesNoFile();
    void nesting_data();
    void nesting();
    void textIsWrittenAsGiven();
    void reopeningEmptiesAndSwitchesFiles();
    void unopenableLog_data();
    void unopenableLog();
    void handlerOpensDefaultLog();
    void itemsFromOtherThreadsArriveThroughEventLoop();
    void tracingMacros();
    void metaObjectMethods();
    void qtMetacast_data();
    void qtMetacast();

private:
    std::unique_ptr<TemporaryCurrentDir> m_pDir;
};

void tst_KX_TRACE::init()
{
    m_pDir = std::make_unique<TemporaryCurrentDir>();
    // When this fails, Qt Test does not run the slot, so no log is written to the directory the
    // tests were started from.
    QVERIFY(m_pDir->isValid());
}

void tst_KX_TRACE::cleanup()
{
    m_pDir.reset();
}

void tst_KX_TRACE::constructionTouchesNoFile()
{
    {
        // The scope ends the tracer before the directory is listed, so its destructor is covered
        // too.
        KX_TRACE tracer;
        QVERIFY(!tracer.isEnabled());
    }
    QCOMPARE(QDir().entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

void tst_KX_TRACE::nesting_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("texts");

    QTest::newRow("outer call with one inner call")
        << QStringList{"enter Outer::run", "enter Inner::step", "leave Inner::step returns 3 in 12",
                       "leave Outer::run returns in 20"}
        << QStringList{"---> Outer::run function enter", "\t---> Inner::step function enter",
                       "\t<--- Inner::step returns 3 in 12", "<--- Outer::run returns in 20"};
    // Leaving lowers the depth before writing, entering raises it after writing, and depths up to
    // 0 get no tab. Here a goes to -1, b is written at -1, c at 0, d at 1 with one tab, and
    // leaving d comes back from 2 to 1.
    QTest::newRow("leave without enter goes below zero")
        << QStringList{"leave a", "enter b", "enter c", "enter d", "leave d"}
        << QStringList{"<--- a", "---> b function enter", "---> c function enter", "\t---> d function enter",
                       "\t<--- d"};
}

void tst_KX_TRACE::nesting()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, texts);

    KX_TRACE tracer;
    QSignalSpy errors(&tracer, &KX_TRACE::sendErrorMessage);
    QCOMPARE(tracer.openLogFile(QStringLiteral("trace_log.txt")), 0);
    QVERIFY(tracer.isEnabled());
    for (const QString &qsStep : qAsConst(steps)) {
        const QString qsArgument = qsStep.section(QLatin1Char(' '), 1);
        if (qsStep.startsWith(QLatin1String("enter")))
            tracer.traceEnter(qsArgument);
        else
            tracer.traceLeave(qsArgument);
    }
    // The tracer is still open here, so each line must have reached the file by the time its trace
    // call returned.
    QCOMPARE(logTexts(readLog(), QThread::currentThreadId()), texts);
    QCOMPARE(errors.count(), 0);
}

void tst_KX_TRACE::textIsWrittenAsGiven()
{
    KX_TRACE tracer;
    QSignalSpy errors(&tracer, &KX_TRACE::sendErrorMessage);
    QCOMPARE(tracer.openLogFile(QStringLiteral("trace_log.txt")), 0);
    // The placeholders must come out as they are; text sent through QString::arg() could lose
    // them. The characters before them show that the log is UTF-8.
    const QString qsText = QString::fromUtf8("\xe6\x88\x90\xe5\x8a\x9f %1 %2 %3");
    tracer.traceMessage(qsText);

    const QByteArray qbaLog = readLog();
    QVERIFY2(qbaLog.startsWith(qsText.toUtf8() + " tid:0x" + threadHex(QThread::currentThreadId()).toLatin1() + " time:"),
             qbaLog.constData());
    QVERIFY(qbaLog.endsWith("\r\n"));
    QCOMPARE(errors.count(), 0);
}

void tst_KX_TRACE::reopeningEmptiesAndSwitchesFiles()
{
    QVERIFY(writeBytes(QStringLiteral("trace_log.txt"), "lines of an earlier run\r\n"));

    KX_TRACE tracer;
    QCOMPARE(tracer.openLogFile(QStringLiteral("trace_log.txt")), 0);
    QCOMPARE(readLog(), QByteArray());
    tracer.traceMessage(QStringLiteral("first"));

    QCOMPARE(tracer.openLogFile(QStringLiteral("second.txt")), 0);
    tracer.traceMessage(QStringLiteral("second"));
    // What was traced after the switch must not have touched the first log.
    QCOMPARE(logTexts(readLog(), QThread::currentThreadId()), QStringList{QStringLiteral("first")});
    QCOMPARE(logTexts(readLog(QStringLiteral("second.txt")), QThread::currentThreadId()),
             QStringList{QStringLiteral("second")});
}

void tst_KX_TRACE::unopenableLog_data()
{
    QTest::addColumn<bool>("openFirst");

    QTest::newRow("closed log") << false;
    QTest::newRow("open log is closed first") << true;
}

void tst_KX_TRACE::unopenableLog()
{
    QFETCH(bool, openFirst);

    KX_TRACE tracer;
    if (openFirst)
        QCOMPARE(tracer.openLogFile(QStringLiteral("trace_log.txt")), 0);
    // Set up after the first opening, so that the count below is about the failing one alone.
    QSignalSpy errors(&tracer, &KX_TRACE::sendErrorMessage);

    const QString qsName = QStringLiteral("missing/log %2.txt");
    // The return value is the QFileDevice error; OpenError is 5, the code that the message below
    // names.
    QCOMPARE(tracer.openLogFile(qsName), int(QFileDevice::OpenError));
    QVERIFY(!tracer.isEnabled());
    QCOMPARE(errors.count(), 1);
    const QString qsMessage = errors.at(0).at(0).toString();
    const QString qsPrefix =
        QStringLiteral("KX_TRACE module internal error: Failed to open log file - missing/log %2.txt, error code:5, "
                       "error message:");
    QVERIFY2(qsMessage.startsWith(qsPrefix) && qsMessage.size() > qsPrefix.size(), qPrintable(qsMessage));
}

void tst_KX_TRACE::handlerOpensDefaultLog()
{
    KX_TRACE tracer;
    QSignalSpy errors(&tracer, &KX_TRACE::sendErrorMessage);
    tracer.traceMessage(QStringLiteral("without the protocol"));
    QCOMPARE(logTexts(readLog(), QThread::currentThreadId()), QStringList{QStringLiteral("without the protocol")});

    // When even the default log cannot be opened, the item is dropped.
    KX_TRACE blocked;
    QSignalSpy blockedErrors(&blocked, &KX_TRACE::sendErrorMessage);
    QVERIFY(QDir().mkdir(QStringLiteral("blocked")));
    QVERIFY(QDir::setCurrent(QStringLiteral("blocked")));
    // A directory that has the log's name cannot be opened as a file, which makes the default log
    // fail.
    QVERIFY(QDir().mkdir(QStringLiteral("trace_log.txt")));
    blocked.traceMessage(QStringLiteral("lost"));
    QCOMPARE(blockedErrors.count(), 1);
    QVERIFY(!blocked.isEnabled());
    QCOMPARE(errors.count(), 0);
}

void tst_KX_TRACE::itemsFromOtherThreadsArriveThroughEventLoop()
{
    KX_TRACE tracer;
    QCOMPARE(tracer.openLogFile(QStringLiteral("trace_log.txt")), 0);

    Qt::HANDLE pWorker = nullptr;
    std::unique_ptr<QThread> pThread(QThread::create([&] {
        pWorker = QThread::currentThreadId();
        tracer.traceEnter(QStringLiteral("Worker::run"));
    }));
    pThread->start();
    // After wait() the worker's write to pWorker is visible here. Its item is still queued,
    // because this thread has not run its event loop since, so the log must be empty.
    QVERIFY(pThread->wait(10000));
    QCOMPARE(readLog(), QByteArray());

    // QTRY_VERIFY runs the event loop while it waits, which lets the queued item through. The line
    // must carry the worker's thread id, not that of the thread that wrote it.
    QTRY_VERIFY(!readLog().isEmpty());
    QCOMPARE(logTexts(readLog(), pWorker), QStringList{QStringLiteral("---> Worker::run function enter")});
}

void tst_KX_TRACE::tracingMacros()
{
    int iReturnLine = 0;
    // With the global log closed the macros write nothing, and the traced function still returns
    // its result.
    QCOMPARE(Traced::add(2, 3, iReturnLine), 5);
    QCOMPARE(readLog(), QByteArray());

    QCOMPARE(g_trace.openLogFile(QStringLiteral("trace_log.txt")), 0);
    QCOMPARE(Traced::add(2, 3, iReturnLine), 5);
    // Must be set before the call that causes the warning; the test fails if the warning does not
    // come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("QFSFileEngine::open")));
    // Opening an empty name fails and leaves the log closed, which is how the global tracer is
    // shut before its log is read.
    g_trace.openLogFile(QString());
    QVERIFY(!g_trace.isEnabled());

    const QStringList qslTexts = logTexts(readLog(), QThread::currentThreadId());
    QCOMPARE(qslTexts.size(), 4);
    QCOMPARE(qslTexts.at(0), QStringLiteral("---> Traced::add function enter"));
    QCOMPARE(qslTexts.at(1), QStringLiteral("\t---> Traced::mirror function enter"));
    QVERIFY2(QRegularExpression(QStringLiteral("^\t<--- Traced::mirror returns var in \\d+$")).match(qslTexts.at(2)).hasMatch(),
             qPrintable(qslTexts.at(2)));
    QCOMPARE(qslTexts.at(3), QStringLiteral("<--- Traced::add returns 5 in %1").arg(iReturnLine));
}

void tst_KX_TRACE::metaObjectMethods()
{
    const QMetaObject &meta = KX_TRACE::staticMetaObject;
    QCOMPARE(meta.className(), "KX_TRACE");
    QCOMPARE(meta.superClass(), &QObject::staticMetaObject);
    QCOMPARE(meta.propertyCount(), meta.superClass()->propertyCount());
    QCOMPARE(meta.classInfoCount(), 0);
    // Pins the class's own signals and slots with their order, access and parameter names, so
    // adding or renaming one has to be followed here.
    QCOMPARE(ownMethods(meta), QStringList({QStringLiteral("signal public trace(KX_TRACE_ITEM) ()"),
                                            QStringLiteral("signal public sendErrorMessage(QString) (qsErrorMessage)"),
                                            QStringLiteral("slot private handleTrace(KX_TRACE_ITEM) ()")}));
}

void tst_KX_TRACE::qtMetacast_data()
{
    QTest::addColumn<QByteArray>("className");
    QTest::addColumn<QString>("expected");

    QTest::newRow("tracer: KX_TRACE") << QByteArray("KX_TRACE") << "self";
    QTest::newRow("tracer: QObject") << QByteArray("QObject") << "self";
    QTest::newRow("tracer: unknown") << QByteArray("KX_Console") << "null";
}

void tst_KX_TRACE::qtMetacast()
{
    QFETCH(QByteArray, className);
    QFETCH(QString, expected);

    KX_TRACE tracer;
    QCOMPARE(metacastOf(&tracer, className), expectedMetacast(&tracer, nullptr, expected));
}

QTEST_GUILESS_MAIN(tst_KX_TRACE)
#include "tst_kx_trace.moc"
