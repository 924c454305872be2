#include "codesheet.h"
#include "support/command_line.h"
#include "support/expected_texts.h"
#include "support/process_runner.h"
#include "support/test_files.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// The tool's class in-process: what convertFile returns and emits for each
// outcome, and what its meta-object adds to the framework's.
class tst_CodesheetApp : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void convertFileResults_data();
    void convertFileResults();
    void warnedIsPerList();
    void wantsWorkbooks_data();
    void wantsWorkbooks();
    void runOnOwnConsole();
    void notFlushedListCountsAsWarned();
    void runStoresLastResultAndEndsLoop();
    void metaObject();
    void qtMetacast_data();
    void qtMetacast();

private:
    std::unique_ptr<TemporaryCurrentDir> m_pDir;
};

void tst_CodesheetApp::init()
{
    m_pDir = std::make_unique<TemporaryCurrentDir>();
    QVERIFY(m_pDir->isValid());
}

void tst_CodesheetApp::cleanup()
{
    m_pDir.reset();
}

namespace {

// A message as the tool emits it, with its line end.
QString said(const char *pszKey, std::initializer_list<std::pair<const char *, QString>> values = {})
{
    return expectedText(pszKey, values) + QLatin1Char('\n');
}

} // namespace

void tst_CodesheetApp::convertFileResults_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("messages");

    const QString qsBlank = QStringLiteral("\n");
    QTest::newRow("written") << QByteArray("A1\nB2\n") << "" << 0
                             << QStringList{qsBlank, said("success", {{"name", "a.txt"}})};
    QTest::newRow("empty list") << QByteArray() << "" << -35
                                << QStringList{said("emptyFile", {{"name", "a.txt"}})};
    QTest::newRow("missing list") << QByteArray() << "missing" << -35
                                  << QStringList{said("emptyFile", {{"name", "a.txt"}})};
    QTest::newRow("already a sheet") << sheet("X,\r\n") << "" << -35
                                     << QStringList{said("alreadyConverted", {{"name", "a.txt"}})};
    QTest::newRow("warning, then written")
        << QByteArray("AAA\nBB\n") << "" << 0
        << QStringList{said("lengthWarning", {{"line", "1"}, {"code", "BB"}, {"name", "a.txt"}}), qsBlank,
                       said("success", {{"name", "a.txt"}})};
    QTest::newRow("sheet's name taken by a folder: replacing fails")
        << QByteArray("A1\n") << "folder" << -4
        << QStringList{qsBlank,
                       said("writeFailed", {{"file", "KX_a.txt"}, {"reason", systemErrorText(EISDIR, iWinAccessDenied)}})};
    QTest::newRow("sheet's name is a list of this run: not opened")
        << QByteArray("A1\n") << "list-of-run" << -6
        << QStringList{qsBlank,
                       said("writeFailed", {{"file", "KX_a.txt"}, {"reason", expectedText("listNamedInRun")}})};
}

void tst_CodesheetApp::convertFileResults()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, setup);
    QFETCH(int, result);
    QFETCH(QStringList, messages);

    if (setup != QLatin1String("missing"))
        QVERIFY(writeBytes(QStringLiteral("a.txt"), content));
    if (setup == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(QStringLiteral("KX_a.txt")));
    if (setup == QLatin1String("list-of-run"))
        QVERIFY(writeBytes(QStringLiteral("KX_a.txt"), "B1\n"));

    CommandLine commandLine(setup == QLatin1String("list-of-run") ? QByteArrayList{"codesheet", "a.txt", "KX_a.txt"}
                                                                  : QByteArrayList{"codesheet", "a.txt"});
    codesheet tool(commandLine.iArgc, commandLine.qvPointers.data());
    QSignalSpy spy(&tool, &KX_Console::sendOutputMessage);
    QCOMPARE(int(tool.convertFile(QStringLiteral("a.txt")).code), result);
    QStringList qslMessages;
    for (const QList<QVariant> &arguments : qAsConst(spy))
        qslMessages.append(arguments.at(0).toString());
    QCOMPARE(qslMessages, messages);
}

// What the count of lists with warnings is made from: each list on its own,
// never a warning of the list before.
void tst_CodesheetApp::warnedIsPerList()
{
    QVERIFY(writeBytes(QStringLiteral("warned.txt"), "AAA\nBB\n"));
    QVERIFY(writeBytes(QStringLiteral("clean.txt"), "AAA\nBBB\n"));
    CommandLine commandLine({"codesheet", "warned.txt", "clean.txt"});
    codesheet tool(commandLine.iArgc, commandLine.qvPointers.data());
    codesheet::ListReport result = tool.convertFile(QStringLiteral("warned.txt"));
    QCOMPARE(result.code, kx_result::Ok);
    QVERIFY(result.bWarned);
    result = tool.convertFile(QStringLiteral("clean.txt"));
    QCOMPARE(result.code, kx_result::Ok);
    QVERIFY(!result.bWarned);
    // An old sheet kept for the marks in it is a warning too.
    QVERIFY(writeBytes(QStringLiteral("KX_clean.txt"), sheet("AAA,x\r\n")));
    result = tool.convertFile(QStringLiteral("clean.txt"));
    QCOMPARE(result.code, kx_result::Ok);
    QVERIFY(result.bWarned);
    result = tool.convertFile(QStringLiteral("missing.txt"));
    QCOMPARE(result.code, kx_result::Refused);
    QVERIFY(!result.bWarned);
    // A code too long for one string is warned about in pieces: a warning
    // all the same.
    QVERIFY(writeBytes(QStringLiteral("long.txt"), "A\n" + QByteArray((1 << 24) + 1, 'B') + "\n"));
    QSignalSpy spy(&tool, &KX_Console::sendOutputMessage);
    result = tool.convertFile(QStringLiteral("long.txt"));
    QCOMPARE(result.code, kx_result::Ok);
    QVERIFY(spy.size() > 3);
    QVERIFY(result.bWarned);
    // Its pieces make the one warning, whole, before the outcome.
    QString qsShown;
    for (const QList<QVariant> &arguments : qAsConst(spy))
        qsShown += arguments.at(0).toString();
    QVERIFY(qsShown == said("lengthWarning", {{"line", "1"}, {"code", QString((1 << 24) + 1, QLatin1Char('B'))},
                                               {"name", "long.txt"}})
                           + QLatin1Char('\n') + said("success", {{"name", "long.txt"}}));
}

void tst_CodesheetApp::wantsWorkbooks_data()
{
    QTest::addColumn<bool>("ownConsole");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("wanted");

    // Lists dropped on the program get workbooks; elsewhere only on request.
    QTest::newRow("own console") << true << QString() << true;
    QTest::newRow("own console, turned off") << true << "0" << false;
    QTest::newRow("own console, asked for") << true << "1" << true;
    QTest::newRow("own console, another value") << true << "yes" << true;
    QTest::newRow("command line") << false << QString() << false;
    QTest::newRow("command line, asked for") << false << "1" << true;
    QTest::newRow("command line, turned off") << false << "0" << false;
    QTest::newRow("command line, another value") << false << "true" << false;
}

void tst_CodesheetApp::wantsWorkbooks()
{
    QFETCH(bool, ownConsole);
    QFETCH(QString, setting);
    QFETCH(bool, wanted);
    QCOMPARE(codesheet::wantsWorkbooks(ownConsole, setting), wanted);
}

// The run as Explorer starts it, on a console of the program's own: after
// each written list the workbook to open, a workbook that could not be
// written as a warning of a list that was converted, then the count.
void tst_CodesheetApp::runOnOwnConsole()
{
    QVERIFY(writeBytes(QStringLiteral("a.txt"), "A1\n"));
    QVERIFY(writeBytes(QStringLiteral("w.txt"), "AAA\nBB\n"));
    QVERIFY(writeBytes(QStringLiteral("f.txt"), "F1\n"));
    QVERIFY(QDir().mkdir(QStringLiteral("KXW_f.txt.xlsx")));
    CommandLine commandLine({"codesheet", "a.txt", "w.txt", "f.txt", "missing.txt"});
    codesheet tool(commandLine.iArgc, commandLine.qvPointers.data());
    tool.setOwnConsole(true);
    QSignalSpy spy(&tool, &KX_Console::sendOutputMessage);
    QCOMPARE(tool.exec(), 0);

    const QString qsBlank = QStringLiteral("\n");
    const QStringList qslExpected{
        qsBlank,
        said("success", {{"name", "a.txt"}}),
        said("openWorkbook", {{"book", "KXW_a.txt.xlsx"}}),
        said("lengthWarning", {{"line", "1"}, {"code", "BB"}, {"name", "w.txt"}}),
        qsBlank,
        said("success", {{"name", "w.txt"}}),
        said("openWorkbook", {{"book", "KXW_w.txt.xlsx"}}),
        qsBlank,
        said("success", {{"name", "f.txt"}}),
        said("workbookFailed", {{"book", "KXW_f.txt.xlsx"}, {"reason", systemErrorText(EISDIR, iWinAccessDenied)}}),
        said("emptyFile", {{"name", "missing.txt"}}),
        QLatin1Char('\n') + said("summary", {{"lists", "4"}, {"written", "3"}, {"warned", "2"}, {"failed", "1"}}),
        said("sheetFolder", {{"folder", QDir::toNativeSeparators(QDir::currentPath())}}),
        said("pressEnter")};
    QStringList qslMessages;
    for (const QList<QVariant> &arguments : qAsConst(spy))
        qslMessages.append(arguments.at(0).toString());
    QCOMPARE(qslMessages, qslExpected);
    QCOMPARE(folderEntries(QStringLiteral(".")),
             QStringList({"KXW_a.txt.xlsx", "KXW_f.txt.xlsx", "KXW_w.txt.xlsx", "KX_a.txt", "KX_f.txt", "KX_w.txt", "a.txt",
                          "f.txt", "w.txt"}));
    QVERIFY(QFileInfo(QStringLiteral("KXW_f.txt.xlsx")).isDir());
}

// A list whose only warning is that its folder could not be flushed counts
// among those with warnings. The flush fails only under strace, so the test
// runs itself again there and does its checks in that run.
void tst_CodesheetApp::notFlushedListCountsAsWarned()
{
#ifdef Q_OS_LINUX
    if (qEnvironmentVariableIsSet("KX_TEST_FSYNC_FAILS")) {
        QVERIFY(writeBytes(QStringLiteral("a.txt"), "A1\n"));
        CommandLine commandLine({"codesheet", "a.txt"});
        codesheet tool(commandLine.iArgc, commandLine.qvPointers.data());
        tool.setOwnConsole(true);
        QSignalSpy spy(&tool, &KX_Console::sendOutputMessage);
        QCOMPARE(tool.exec(), 0);
        QStringList qslMessages;
        for (const QList<QVariant> &arguments : qAsConst(spy))
            qslMessages.append(arguments.at(0).toString());
        QVERIFY2(qslMessages.contains(said("notDurable", {{"file", "KX_a.txt"}, {"reason", "Input/output error"}})),
                 qPrintable(qslMessages.join(QString())));
        QVERIFY2(qslMessages.contains(QLatin1Char('\n')
                                      + said("summary", {{"lists", "1"}, {"written", "1"}, {"warned", "1"}, {"failed", "0"}})),
                 qPrintable(qslMessages.join(QString())));
        return;
    }
    RunOptions options;
    options.qslStrace = QStringList{QStringLiteral("-f"), QStringLiteral("-e"), QStringLiteral("trace=fsync"),
                                    QStringLiteral("-e"), QStringLiteral("inject=fsync:error=EIO")};
    options.qslEnvironment = QStringList{QStringLiteral("KX_TEST_FSYNC_FAILS=1"), QStringLiteral("CODESHEET_XLSX=0")};
    const Run run = runProgram(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget(), QString(),
                               {QStringLiteral("notFlushedListCountsAsWarned")}, options);
    if (!run.qsWhyNot.isEmpty())
        QSKIP(qPrintable(run.qsWhyNot));
    QVERIFY2(run.bFinished && run.iExitCode == 0 && run.qbaOut.contains("Totals: 3 passed"), qPrintable(failureText(run)));
#else
    QSKIP("strace makes the folder's flush fail");
#endif
}

void tst_CodesheetApp::runStoresLastResultAndEndsLoop()
{
    QVERIFY(writeBytes(QStringLiteral("a.txt"), "A1\n"));
    CommandLine commandLine({"codesheet", "a.txt", "missing.txt"});
    codesheet tool(commandLine.iArgc, commandLine.qvPointers.data());
    QCOMPARE(tool.exec(), 0);
    QCOMPARE(tool.iErrorCode, -35);
    QCOMPARE(readBytes(QStringLiteral("KX_a.txt")), sheet("A1,\r\n"));
}

void tst_CodesheetApp::metaObject()
{
    // The tool's class adds a name and nothing else.
    const QMetaObject &tool = codesheet::staticMetaObject;
    QCOMPARE(tool.className(), "codesheet");
    QCOMPARE(tool.superClass(), &KX_Console::staticMetaObject);
    QCOMPARE(tool.methodCount(), KX_Console::staticMetaObject.methodCount());
    QCOMPARE(tool.propertyCount(), KX_Console::staticMetaObject.propertyCount());
    QCOMPARE(tool.enumeratorCount(), KX_Console::staticMetaObject.enumeratorCount());
    QCOMPARE(tool.classInfoCount(), 0);
    QCOMPARE(tool.constructorCount(), 0);
}

void tst_CodesheetApp::qtMetacast_data()
{
    QTest::addColumn<QByteArray>("className");
    QTest::addColumn<QString>("expected");

    QTest::newRow("codesheet") << QByteArray("codesheet") << "self";
    QTest::newRow("KX_Console") << QByteArray("KX_Console") << "self";
    QTest::newRow("kx_common") << QByteArray("kx_common") << "kx_common part";
    QTest::newRow("QObject") << QByteArray("QObject") << "self";
    QTest::newRow("unknown") << QByteArray("KX_File") << "null";
    QTest::newRow("null") << QByteArray() << "null";
}

void tst_CodesheetApp::qtMetacast()
{
    QFETCH(QByteArray, className);
    QFETCH(QString, expected);

    CommandLine commandLine({"codesheet"});
    codesheet tool(commandLine.iArgc, commandLine.qvPointers.data());
    void *pExpected = nullptr;
    if (expected == QLatin1String("self"))
        pExpected = static_cast<QObject *>(&tool);
    else if (expected == QLatin1String("kx_common part"))
        pExpected = static_cast<kx_common *>(&tool);
    QCOMPARE(tool.qt_metacast(className.isNull() ? nullptr : className.constData()), pExpected);
}

// No QTEST_GUILESS_MAIN: every test builds its own application object.
int main(int argc, char **argv)
{
    tst_CodesheetApp test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_codesheet_app.moc"
