#include "KX_Console.h"
#include "support/command_line.h"
#include "support/meta_methods.h"
#include "support/process_runner.h"
#include "support/test_files.h"

#include <QMetaMethod>
#include <QPointer>
#include <QRegularExpression>
#include <QTextCodec>
#include <QTranslator>
#include <QtTest>

#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// argc and argv that outlive the application object, as main's own do.

class Recorder : public KX_Console
{
public:
    explicit Recorder(CommandLine &commandLine)
        : KX_Console(commandLine.iArgc, commandLine.qvPointers.data())
    {
    }

    void retranslate() override { ++iRetranslations; }
    void prepareRun() override { qslCalls.append(QStringLiteral("prepareRun") + connectionState()); }
    void run() override
    {
        qslCalls.append(QStringLiteral("run") + connectionState());
        QCoreApplication::exit(0);
    }

    QString connectionState() const
    {
        return isSignalConnected(QMetaMethod::fromSignal(&KX_Console::sendOutputMessage))
            ? QStringLiteral(" (output connected)")
            : QStringLiteral(" (output not connected)");
    }

    using KX_Console::translationFiles;
    using KX_Console::translators;

    QStringList qslCalls;
    int iRetranslations = 0;
};

const char szReadTemplate[] = "ERROR: Failed to read data from file(%1), file size=%2, length of data=%3";

QString translatedReadTemplate()
{
    return QCoreApplication::translate("KX_File", szReadTemplate);
}

// Sets the default locale for one test and puts the neutral one back.
struct DefaultLocale
{
    explicit DefaultLocale(const QLocale &locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(QLocale::c()); }
};

} // namespace

class tst_KX_Console : public QObject
{
    Q_OBJECT

private slots:
    void arguments_data();
    void arguments();
    void startupOrder();
    void translatorsByLocale_data();
    void translatorsByLocale();
    void reloadAndUnloadTranslators();
    void missingTranslationFileIsInstalled();
    void translatorsDeletedWithApplication();
    void metaObjectMethods();
    void qtMetacast_data();
    void qtMetacast();
    void outputRoad_data();
    void outputRoad();
    void bannerDefaults_data();
    void bannerDefaults();
#ifdef Q_OS_WIN
    void ansiCodePage();
#endif
};

void tst_KX_Console::arguments_data()
{
    QTest::addColumn<QByteArrayList>("argv");
    QTest::addColumn<QByteArray>("localeCodec");
    QTest::addColumn<QStringList>("expected");

    const QByteArray utf8("UTF-8");
    const QString qsProgram = QStringLiteral("codesheet");
    const QString qsFile = QStringLiteral("codes.txt");
    QTest::newRow("program only") << QByteArrayList{"codesheet"} << utf8 << QStringList{qsProgram};
    QTest::newRow("argc 0") << QByteArrayList{} << utf8 << QStringList{};
    QTest::newRow("empty argument kept in place")
        << QByteArrayList{"codesheet", "", "codes.txt"} << utf8 << QStringList{qsProgram, QString(), qsFile};
    QTest::newRow("non-ASCII, UTF-8 locale")
        << QByteArrayList{"codesheet", "\xe4\xb8\xad.txt", "codes.txt"} << utf8
        << QStringList{qsProgram, QString::fromUtf8("\xe4\xb8\xad.txt"), qsFile};
    QTest::newRow("non-ASCII, GBK locale")
        << QByteArrayList{"codesheet", "\xd6\xd0.txt"} << QByteArray("GBK")
        << QStringList{qsProgram, QString::fromUtf8("\xe4\xb8\xad.txt")};
    QTest::newRow("dash argument is not taken")
        << QByteArrayList{"codesheet", "-v", "--help"} << utf8
        << QStringList{qsProgram, QStringLiteral("-v"), QStringLiteral("--help")};
    QTest::newRow("debugger option joined")
        << QByteArrayList{"codesheet", "-qmljsdebugger=port:1234", "codes.txt"} << utf8 << QStringList{qsProgram, qsFile};
    QTest::newRow("debugger option joined, two dashes")
        << QByteArrayList{"codesheet", "--qmljsdebugger=port:1234", "codes.txt"} << utf8 << QStringList{qsProgram, qsFile};
    QTest::newRow("debugger option separate")
        << QByteArrayList{"codesheet", "-qmljsdebugger", "port:1234", "codes.txt"} << utf8 << QStringList{qsProgram, qsFile};
    QTest::newRow("debugger option separate, two dashes")
        << QByteArrayList{"codesheet", "--qmljsdebugger", "port:1234", "codes.txt"} << utf8
        << QStringList{qsProgram, qsFile};
}

void tst_KX_Console::arguments()
{
    QFETCH(QByteArrayList, argv);
    QFETCH(QByteArray, localeCodec);
    QFETCH(QStringList, expected);

    QStringList qslArguments;
    {
        const LocaleCodecGuard codec(localeCodec);
        QVERIFY(codec.isValid());
        CommandLine commandLine(argv);
        Recorder app(commandLine);
        qslArguments = app.getArguments();
    }
    QCOMPARE(qslArguments, expected);
}

void tst_KX_Console::startupOrder()
{
    CommandLine commandLine({"codesheet"});
    Recorder app(commandLine);
    // The start step is queued: nothing runs before the event loop does.
    QCOMPARE(app.qslCalls, QStringList());
    QCOMPARE(app.connectionState(), QStringLiteral(" (output not connected)"));

    QCOMPARE(QCoreApplication::exec(), 0);
    QCOMPARE(app.qslCalls,
             QStringList({QStringLiteral("prepareRun (output connected)"), QStringLiteral("run (output connected)")}));
}

void tst_KX_Console::translatorsByLocale_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<bool>("translated");

    QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedStates) << false;
    QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany) << false;
    QTest::newRow("Chinese, China") << QLocale(QLocale::Chinese, QLocale::China) << true;
    QTest::newRow("Chinese, Taiwan, traditional script")
        << QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan) << true;
    QTest::newRow("Chinese, Hong Kong") << QLocale(QLocale::Chinese, QLocale::HongKong) << true;
}

void tst_KX_Console::translatorsByLocale()
{
    QFETCH(QLocale, locale);
    QFETCH(bool, translated);

    DefaultLocale defaultLocale(locale);
    CommandLine commandLine({"codesheet"});
    Recorder app(commandLine);

    QCOMPARE(app.translationFiles(), QStringList{QStringLiteral(":/qm/framework_chinese.qm")});
    QCOMPARE(app.translators().size(), translated ? 1 : 0);
    // Loading during construction reaches only the framework's own hook.
    QCOMPARE(app.iRetranslations, 0);
    if (translated) {
        QVERIFY(!app.translators().first()->isEmpty());
        QCOMPARE(translatedReadTemplate(),
                 QString::fromUtf8("\xe9\x94\x99\xe8\xaf\xaf: \xe8\xaf\xbb\xe5\x8f\x96\xe6\x96\x87\xe4\xbb\xb6(%1)"
                                   "\xe5\xa4\xb1\xe8\xb4\xa5, \xe6\x96\x87\xe4\xbb\xb6\xe5\xa4\xa7\xe5\xb0\x8f=%2, "
                                   "\xe6\x95\xb0\xe6\x8d\xae\xe9\x95\xbf\xe5\xba\xa6=%3"));
    } else {
        QCOMPARE(translatedReadTemplate(), QLatin1String(szReadTemplate));
    }
}

void tst_KX_Console::reloadAndUnloadTranslators()
{
    DefaultLocale defaultLocale(QLocale(QLocale::Chinese, QLocale::China));
    CommandLine commandLine({"codesheet"});
    Recorder app(commandLine);
    QCOMPARE(app.translators().size(), 1);
    QPointer<QTranslator> pFirst = app.translators().first();

    app.loadTranslators();
    QVERIFY2(pFirst.isNull(), "the first translator must be deleted when reloading");
    QCOMPARE(app.translators().size(), 1);
    QCOMPARE(app.iRetranslations, 1);
    QVERIFY(translatedReadTemplate() != QLatin1String(szReadTemplate));

    app.unloadTranslators();
    QCOMPARE(app.translators().size(), 0);
    QCOMPARE(app.iRetranslations, 2);
    QCOMPARE(translatedReadTemplate(), QLatin1String(szReadTemplate));

    app.unloadTranslators();
    QCOMPARE(app.translators().size(), 0);
    QCOMPARE(app.iRetranslations, 3);
}

void tst_KX_Console::missingTranslationFileIsInstalled()
{
    DefaultLocale defaultLocale(QLocale(QLocale::German, QLocale::Germany));
    CommandLine commandLine({"codesheet"});
    Recorder app(commandLine);
    app.translationFiles().append(QStringLiteral(":/qm/no_such_file.qm"));

    app.loadTranslators();
    QCOMPARE(app.translators().size(), 2);
    QVERIFY(!app.translators().at(0)->isEmpty());
    QVERIFY(app.translators().at(1)->isEmpty());
    // removeTranslator answers whether the translator was installed.
    for (QTranslator *pTranslator : app.translators())
        QVERIFY(QCoreApplication::removeTranslator(pTranslator));
}

void tst_KX_Console::translatorsDeletedWithApplication()
{
    DefaultLocale defaultLocale(QLocale(QLocale::Chinese, QLocale::China));
    CommandLine commandLine({"codesheet"});
    auto pApp = std::make_unique<Recorder>(commandLine);
    QCOMPARE(pApp->translators().size(), 1);
    QPointer<QTranslator> pTranslator = pApp->translators().first();

    pApp.reset();
    QVERIFY(pTranslator.isNull());
}

void tst_KX_Console::metaObjectMethods()
{
    const QMetaObject &meta = KX_Console::staticMetaObject;
    QCOMPARE(meta.className(), "KX_Console");
    QCOMPARE(meta.superClass(), &QCoreApplication::staticMetaObject);
    QCOMPARE(meta.propertyCount(), meta.superClass()->propertyCount());
    QCOMPARE(meta.enumeratorCount(), meta.superClass()->enumeratorCount());
    QCOMPARE(meta.classInfoCount(), 0);

    const QStringList qslExpected = {
        QStringLiteral("signal public sendOutputMessage(QString) (qsMessage)"),
        QStringLiteral("signal public startSignal() ()"),
        QStringLiteral("slot private startSlot() ()"),
        QStringLiteral("slot private showOutputMessage(QString) (qsMessage)"),
        QStringLiteral("slot public showVersionInfo(QString,QString,QString,QString,QString) "
                       "(qsProductName,qsCopyRightText,qsProductDescription,qsDate,qsTime)"),
        QStringLiteral("slot public showVersionInfo(QString,QString,QString,QString) "
                       "(qsProductName,qsCopyRightText,qsProductDescription,qsDate)"),
        QStringLiteral("slot public showVersionInfo(QString,QString,QString) "
                       "(qsProductName,qsCopyRightText,qsProductDescription)"),
        QStringLiteral("slot public showVersionInfo(QString,QString) (qsProductName,qsCopyRightText)"),
        QStringLiteral("slot public sendOutputLineMessage(QString) (qsMessage)"),
    };
    QCOMPARE(ownMethods(meta), qslExpected);
}

void tst_KX_Console::qtMetacast_data()
{
    QTest::addColumn<QByteArray>("className");
    QTest::addColumn<QString>("expected");

    const QString qsSelf = QStringLiteral("self");
    const QString qsNull = QStringLiteral("null");
    QTest::newRow("tool: KX_Console") << QByteArray("KX_Console") << qsSelf;
    QTest::newRow("tool: kx_common") << QByteArray("kx_common") << "kx_common part";
    QTest::newRow("tool: QCoreApplication") << QByteArray("QCoreApplication") << qsSelf;
    QTest::newRow("tool: QObject") << QByteArray("QObject") << qsSelf;
    QTest::newRow("tool: unknown") << QByteArray("KX_File") << qsNull;
    QTest::newRow("tool: null") << QByteArray() << qsNull;
}

void tst_KX_Console::qtMetacast()
{
    QFETCH(QByteArray, className);
    QFETCH(QString, expected);

    CommandLine commandLine({"codesheet"});
    KX_Console tool(commandLine.iArgc, commandLine.qvPointers.data());
    QObject *pObject = &tool;
    void *pPart = static_cast<kx_common *>(&tool);
    QVERIFY(pPart != static_cast<void *>(pObject));
    QCOMPARE(metacastOf(pObject, className), expectedMetacast(pObject, pPart, expected));
}

void tst_KX_Console::outputRoad_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray qbaFrame = QByteArray(78, '*') + '\n';
    QTest::newRow("output before start-up is dropped") << "startup" << QByteArray("prepareRun\nrun\n");
    QTest::newRow("empty message") << "empty" << QByteArray();
    QTest::newRow("line messages and joined messages")
        << "lines" << QByteArray("\nends with a line feed\n\njoined to the next\n");
    QTest::newRow("non-ASCII in the locale's codec")
        << "non-ascii" << QByteArray("\xe6\x88\x90\xe5\x8a\x9f \xf0\x9f\x98\x80\n");
    // The first character beyond the BMP, the first of CJK Extension B and
    // the last there is, by hand.
    QTest::newRow("characters beyond the BMP")
        << "astral" << QByteArray("\xf0\x90\x80\x80 \xf0\xa0\x80\x80 \xf4\x8f\xbf\xbf\n");
#ifndef Q_OS_WIN
    // Qt's own conversion is the reference.
    QTest::newRow("UTF-8 of every kind of character") << "utf8-edges" << utf8EdgeText().toUtf8() + "after";
#endif
    QTest::newRow("banner without description")
        << "banner"
        << qbaFrame + "*\n*    Product\n*    Built on Jan 16 2020 - 17:00:59\n*    (c) Maker\n*\n" + qbaFrame;
    QTest::newRow("banner with description")
        << "banner-description"
        << qbaFrame
            + "*\n*    Product\n*    Turns lists into sheets\n*    Built on Jan 16 2020 - 17:00:59\n*    (c) Maker\n*\n"
            + qbaFrame;
    QTest::newRow("banner with empty texts")
        << "banner-empty-texts" << qbaFrame + "*\n*    \n*    Built on  - 17:00:59\n*    \n*\n" + qbaFrame;
    QTest::newRow("banner with place markers in the date")
        << "banner-marker-date"
        << qbaFrame + "*\n*    Product\n*    Built on Jan %1 20%2 - 17:00:59\n*    (c) Maker\n*\n" + qbaFrame;
}

void tst_KX_Console::outputRoad()
{
    QFETCH(QString, scenario);
    QFETCH(QByteArray, expected);

    const Run probe = runProgram(QStringLiteral(CONSOLE_PROBE_EXE), QString(), {scenario});
    QVERIFY2(probe.bFinished && probe.iExitCode == 0, qPrintable(probe.qsWhyNot + failureText(probe)));
    QCOMPARE(probe.qbaOut, consoleBytes(expected));
}

void tst_KX_Console::bannerDefaults_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("buildLine");

    const QString qsBuildDefault =
        QStringLiteral(R"(\*    Built on (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3]\d \d{4} - [0-2]\d:[0-5]\d:[0-5]\d)");
    QTest::newRow("product and rights only") << "banner-meta-2" << QString() << qsBuildDefault;
    QTest::newRow("with description") << "banner-meta-3" << "Description" << qsBuildDefault;
    QTest::newRow("with date, default time")
        << "banner-meta-4" << QString() << QStringLiteral(R"(\*    Built on Feb  2 2021 - [0-2]\d:[0-5]\d:[0-5]\d)");
}

void tst_KX_Console::bannerDefaults()
{
    QFETCH(QString, scenario);
    QFETCH(QString, description);
    QFETCH(QString, buildLine);

    const Run probe = runProgram(QStringLiteral(CONSOLE_PROBE_EXE), QString(), {scenario});
    QVERIFY2(probe.bFinished, qPrintable(probe.qsWhyNot + failureText(probe)));
    const QStringList qslLines = fromConsole(probe.qbaOut).split(QLatin1Char('\n'));

    QStringList qslExpectedStart = {QString(78, QLatin1Char('*')), QStringLiteral("*"), QStringLiteral("*    Product")};
    if (!description.isEmpty())
        qslExpectedStart.append(QStringLiteral("*    ") + description);
    QCOMPARE(qslLines.mid(0, qslExpectedStart.size()), qslExpectedStart);
    QCOMPARE(qslLines.size(), qslExpectedStart.size() + 5);
    const QString &qsBuild = qslLines.at(qslExpectedStart.size());
    QVERIFY2(QRegularExpression(QLatin1Char('^') + buildLine + QLatin1Char('$')).match(qsBuild).hasMatch(),
             qPrintable(qsBuild));
    QCOMPARE(qslLines.mid(qslExpectedStart.size() + 1),
             QStringList({QStringLiteral("*    (c) Maker"), QStringLiteral("*"), QString(78, QLatin1Char('*')), QString()}));
}

#ifdef Q_OS_WIN
// The Windows stage runs the suite once per code page; this says that the
// run really is in the one it names.
void tst_KX_Console::ansiCodePage()
{
    const QByteArray qbaExpected = qgetenv("CODESHEET_EXPECTED_ACP");
    if (qbaExpected.isEmpty())
        QSKIP("no code page named in CODESHEET_EXPECTED_ACP");
    QCOMPARE(uint(GetACP()), qbaExpected.toUInt());
}
#endif

// No QTEST_GUILESS_MAIN: every test builds its own application object.
int main(int argc, char **argv)
{
    tst_KX_Console test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kx_console.moc"
