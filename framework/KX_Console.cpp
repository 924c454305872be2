#include "KX_Console.h"

#include "KX_Encoding.h"
#include "KX_Platform.h"
#include "KX_Utf8.h"

#include <QLocale>
#include <QTextCodec>
#include <QTranslator>

#include <cstdio>

namespace {

// Bytes of buffer kept from one message to the next.
const int iKeptConsoleBuffer = 1 << 18;

} // namespace

static void initFrameworkResources()
{
    // The resource lives in a static library; naming it keeps it linked in.
    Q_INIT_RESOURCE(framework_translations);
}

KX_Console::KX_Console(int &argc, char **argv)
    : QCoreApplication(argc, argv)
{
    initFrameworkResources();
    // Before anything is decoded or printed in the locale's encoding.
    KX_Platform::adoptSystemLocaleCodec();
    m_pConsoleEncoder.reset(KX_Platform::systemTextCodec()->makeEncoder(QTextCodec::IgnoreHeader));
    // UTF-8 is written by KX_Utf8::encode(), without the codec's encoder
    // and its allocation for every message.
    m_bUtf8Console = KX_Platform::systemTextCodec()->mibEnum() == KX_Encoding::iUtf8Mib;
    // Without a standard output the messages have nowhere to go; writes then
    // simply fail.
    m_iConsoleOutput = fileno(stdout);
    KX_Platform::setOutput(m_iConsoleOutput);
    // A Windows console shows any character written to it as such; its code
    // page would turn Chinese into question marks where it is not 936.
    m_bWideConsole = KX_Platform::isConsoleOutput();

    m_qslArguments = KX_Platform::commandLineArguments(argc, argv);

    connect(this, &KX_Console::startSignal, this, &KX_Console::startSlot, Qt::QueuedConnection);
    emit startSignal();

    m_qslTranslationFiles.append(QStringLiteral(":/qm/framework_chinese.qm"));
    // A derived class is not constructed yet: only the framework's own
    // retranslate() can run here.
    if (QLocale().language() == QLocale::Chinese) {
        installTranslators();
        KX_Console::retranslate();
    }
}

KX_Console::~KX_Console()
{
    KX_Platform::flushOutput();
    dropTranslators();
}

void KX_Console::flushOutput()
{
    KX_Platform::flushOutput();
}

const QStringList &KX_Console::getArguments() const
{
    return m_qslArguments;
}

void KX_Console::retranslate()
{
}

void KX_Console::loadTranslators()
{
    installTranslators();
    retranslate();
}

void KX_Console::installTranslators()
{
    dropTranslators();
    for (const QString &qsFile : qAsConst(m_qslTranslationFiles)) {
        auto *pTranslator = new QTranslator;
        // A missing file is no error: the texts stay English.
        (void)pTranslator->load(qsFile);
        installTranslator(pTranslator);
        m_qvTranslators.append(pTranslator);
    }
}

void KX_Console::unloadTranslators()
{
    dropTranslators();
    retranslate();
}

void KX_Console::dropTranslators()
{
    for (QTranslator *pTranslator : qAsConst(m_qvTranslators)) {
        removeTranslator(pTranslator);
        delete pTranslator;
    }
    m_qvTranslators.clear();
}

void KX_Console::prepareRun()
{
}

void KX_Console::run()
{
}

void KX_Console::startSlot()
{
    connect(this, &KX_Console::sendOutputMessage, this, &KX_Console::showOutputMessage, Qt::AutoConnection);
    prepareRun();
    run();
}

void KX_Console::showOutputMessage(const QString &qsMessage)
{
    // Handed to the system before the emission returns, or where standard
    // output is a file or a pipe, to its buffer (flushOutput()). A reader
    // that has gone away is no reason to stop: the failed write is dropped.
    if (m_bWideConsole) {
        QString qsText = qsMessage;
        qsText.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
        (void)KX_Platform::writeConsole(qsText);
        return;
    }
    if (m_bUtf8Console) {
        const int iBytes = KX_Utf8::encode(qsMessage, m_qbaConsoleBytes);
        if (iBytes > 0)
            (void)KX_Platform::writeOutput(m_qbaConsoleBytes.constData(), iBytes);
    } else {
        m_qbaConsoleBytes = m_pConsoleEncoder->fromUnicode(qsMessage);
        (void)KX_Platform::writeOutput(m_qbaConsoleBytes.constData(), m_qbaConsoleBytes.size());
    }
    // A long message's buffer is not kept for the short ones after it.
    if (m_qbaConsoleBytes.capacity() > iKeptConsoleBuffer)
        m_qbaConsoleBytes = QByteArray();
}

void KX_Console::sendOutputLineMessage(const QString &qsMessage)
{
    emit sendOutputMessage(qsMessage + QLatin1Char('\n'));
}

QString KX_Console::buildDate()
{
    return QStringLiteral("%1").arg(QLatin1String(__DATE__));
}

QString KX_Console::buildTime()
{
    return QStringLiteral("%1").arg(QLatin1String(__TIME__));
}

void KX_Console::showVersionInfo(const QString &qsProductName, const QString &qsCopyRightText,
                                 const QString &qsProductDescription, const QString &qsDate,
                                 const QString &qsTime)
{
    const QString qsFrame = QString(78, QLatin1Char('*')) + QLatin1Char('\n');
    const QString qsEmpty = QStringLiteral("*\n");
    const QString qsPrefix = QStringLiteral("*    ");

    emit sendOutputMessage(qsFrame);
    emit sendOutputMessage(qsEmpty);
    emit sendOutputMessage(qsPrefix + qsProductName + QLatin1Char('\n'));
    if (!qsProductDescription.isEmpty())
        emit sendOutputMessage(qsPrefix + qsProductDescription + QLatin1Char('\n'));
    // One substitution: a marker inside the date must not capture the time.
    emit sendOutputMessage(QStringLiteral("*    Built on %1 - %2\n").arg(qsDate, qsTime));
    emit sendOutputMessage(qsPrefix + qsCopyRightText + QLatin1Char('\n'));
    emit sendOutputMessage(qsEmpty);
    emit sendOutputMessage(qsFrame);
}
