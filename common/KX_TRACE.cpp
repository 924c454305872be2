/*
 * Turns enter, leave and message calls into timed lines of a log file. Each call fills an item on
 * its own thread and emits it; the slot connected in the constructor formats and writes it on the
 * tracer's thread, opening a default log if none is open. Failures to open or write are signalled.
 */
#include "KX_TRACE.h"

#include <QThread>

KX_TRACE g_trace;

KX_TRACE::KX_TRACE(QObject *parent)
    : QObject(parent)
    , m_bEnabled(false)
    , m_iDepth(0)
{
    // A queued connection copies the item through Qt's meta-type system, so the type must be
    // registered before another thread emits.
    qRegisterMetaType<KX_TRACE_ITEM>("KX_TRACE_ITEM");
    m_startTime.start();
    m_qsLogFileName = QStringLiteral("trace_log.txt");
    connect(this, &KX_TRACE::trace, this, &KX_TRACE::handleTrace, Qt::AutoConnection);
}

KX_TRACE::~KX_TRACE()
{
    if (m_logFile.isOpen())
        m_logFile.close();
}

int KX_TRACE::openLogFile(const QString &qsFileName)
{
    if (m_logFile.isOpen())
        m_logFile.close();
    m_logFile.setFileName(qsFileName);
    if (m_logFile.open(QIODevice::Append | QIODevice::Truncate)) {
        m_bEnabled = true;
        return 0;
    }
    m_bEnabled = false;
    const int iError = m_logFile.error();
    emit sendErrorMessage(
        QStringLiteral("KX_TRACE module internal error: Failed to open log file - %1, error code:%2, error message:%3")
            .arg(qsFileName, QString::number(iError), m_logFile.errorString()));
    return iError;
}

void KX_TRACE::traceEnter(const QString &qsFunctionName)
{
    // Take the level and deepen in one step, so concurrent callers each get a
    // level of their own.
    const int iLevel = m_iDepth.fetch_add(1);
    // The level is negative after leaves whose enters came before tracing was on; such lines get
    // no tabs.
    QString qsLine(qMax(iLevel, 0), QLatin1Char('\t'));
    qsLine += QStringLiteral("---> %1 function enter").arg(qsFunctionName);
    traceMessage(qsLine);
}

void KX_TRACE::traceLeave(const QString &qsExitText)
{
    // fetch_sub returns the old depth: with two functions open that is 2, and 2 - 1 gives the one
    // tab the inner enter had.
    const int iLevel = m_iDepth.fetch_sub(1) - 1;
    QString qsLine(qMax(iLevel, 0), QLatin1Char('\t'));
    qsLine += QStringLiteral("<--- %1").arg(qsExitText);
    traceMessage(qsLine);
}

void KX_TRACE::traceMessage(const QString &qsText)
{
    KX_TRACE_ITEM item;
    item.qsText = qsText;
    item.iElapsed = int(m_startTime.elapsed());
    item.pThread = QThread::currentThreadId();
    emit trace(item);
}

void KX_TRACE::handleTrace(const KX_TRACE_ITEM &item)
{
    if (!m_logFile.isOpen() && openLogFile(m_qsLogFileName) != 0)
        return;

    // One arg() call fills all places, so a "%2" inside the traced text is not taken for a
    // placeholder.
    const QString qsLine = QStringLiteral("%1 tid:0x%2 time:%3\r\n")
                               .arg(item.qsText,
                                    QString::number(reinterpret_cast<quintptr>(item.pThread), 16),
                                    QString::number(item.iElapsed));
    const QByteArray qbaLine = qsLine.toUtf8();
    const qint64 iWritten = m_logFile.write(qbaLine);
    if (iWritten != qbaLine.size()) {
        emit sendErrorMessage(QStringLiteral("KX_TRACE module internal error: Failed to write trace log - %1, [%2!=%3]")
                                  .arg(qsLine, QString::number(iWritten), QString::number(qbaLine.size())));
    }
    m_logFile.flush();
}

QString kxTraceFunctionName(const char *szPrettyFunction)
{
    QString qsName = QString::fromLatin1(szPrettyFunction);
    // Parameters go first, since their spaces would mislead the search below: "void f(int, char)"
    // would end as "char)".
    const int iParen = qsName.indexOf(QLatin1Char('('));
    if (iParen >= 0)
        qsName.truncate(iParen);
    const int iSpace = qsName.lastIndexOf(QLatin1Char(' '));
    if (iSpace >= 0)
        qsName.remove(0, iSpace + 1);
    return qsName;
}
