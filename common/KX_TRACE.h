/*
 * Declares a tracer, the item it passes between threads and the macros traced functions use. A
 * function begins with the enter macro and ends through one of the others, which keeps the shared
 * depth, and so the indentation, in step. The macros test the enabled flag first, so no text is
 * composed while tracing is off.
 */
#ifndef KX_TRACE_H
#define KX_TRACE_H

#include <QElapsedTimer>
#include <QFile>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <atomic>

// One report from traced code to the tracer, copied across threads.
struct KX_TRACE_ITEM
{
    // Milliseconds from the tracer's construction to the report, not to its writing.
    int iElapsed = 0;
    // Taken on the reporting thread; in the slot it would be the tracer's own.
    Qt::HANDLE pThread = nullptr;
    QString qsText;
};
Q_DECLARE_METATYPE(KX_TRACE_ITEM)

// The process-wide call tracer. Off until a log is opened; items made on other
// threads are queued to the tracer's thread, so only that thread writes.
class KX_TRACE : public QObject
{
    Q_OBJECT
public:
    explicit KX_TRACE(QObject *parent = nullptr);
    ~KX_TRACE() override;

    // Relaxed order is enough, as the flag publishes no other data to the threads that read it.
    bool isEnabled() const { return m_bEnabled.load(std::memory_order_relaxed); }
    // Replaces the open log and discards what the named file held. Returns 0, or QFile's error
    // code after turning tracing off and signalling the reason. Call it on the tracer's thread, as
    // the file has no lock.
    int openLogFile(const QString &qsFileName);

    void traceEnter(const QString &qsFunctionName);
    void traceLeave(const QString &qsExitText);
    // Does not test the flag: called while no log is open, it makes the slot open the default one,
    // which turns tracing on.
    void traceMessage(const QString &qsText);

signals:
    void trace(KX_TRACE_ITEM);
    void sendErrorMessage(QString qsErrorMessage);

private slots:
    void handleTrace(const KX_TRACE_ITEM &);

private:
    // Used when an item arrives with no log open; openLogFile() leaves it unchanged.
    QString m_qsLogFileName;
    QFile m_logFile;
    // Monotonic, so elapsed times never drop when the wall clock moves.
    QElapsedTimer m_startTime;
    std::atomic<bool> m_bEnabled;
    // One counter for all threads, so the indentation shows their combined nesting.
    std::atomic<int> m_iDepth;
};

extern KX_TRACE g_trace;

// "int Foo::bar(int)" -> "Foo::bar", for the entry and exit lines.
QString kxTraceFunctionName(const char *szPrettyFunction);

// The calling protocol: check the flag before composing any text.
#define KX_TRACE_ENTER()                                                                           \
    do {                                                                                           \
        if (g_trace.isEnabled())                                                                   \
            g_trace.traceEnter(kxTraceFunctionName(Q_FUNC_INFO));                                  \
    } while (false)

#define KX_TRACE_LEAVE()                                                                           \
    do {                                                                                           \
        if (g_trace.isEnabled())                                                                   \
            g_trace.traceLeave(QStringLiteral("%1 returns in %2")                                  \
                                   .arg(kxTraceFunctionName(Q_FUNC_INFO), QString::number(__LINE__))); \
    } while (false)

#define KX_TRACE_RETURN_VOID()                                                                     \
    do {                                                                                           \
        KX_TRACE_LEAVE();                                                                          \
        return;                                                                                    \
    } while (false)

// Stores the value first, so it is evaluated once and calls traced inside it log before this
// function's leave line.
#define KX_TRACE_RETURN_INT(value)                                                                 \
    do {                                                                                           \
        const int iTraceResult_ = (value);                                                         \
        if (g_trace.isEnabled())                                                                   \
            g_trace.traceLeave(QStringLiteral("%1 returns %2 in %3")                               \
                                   .arg(kxTraceFunctionName(Q_FUNC_INFO),                          \
                                        QString::number(iTraceResult_), QString::number(__LINE__))); \
        return iTraceResult_;                                                                      \
    } while (false)

// Evaluates the value after the leave line, so calls traced inside it log below that line, at this
// function's own level.
#define KX_TRACE_RETURN_VAR(value)                                                                 \
    do {                                                                                           \
        if (g_trace.isEnabled())                                                                   \
            g_trace.traceLeave(QStringLiteral("%1 returns var in %2")                              \
                                   .arg(kxTraceFunctionName(Q_FUNC_INFO), QString::number(__LINE__))); \
        return value;                                                                              \
    } while (false)

#endif // KX_TRACE_H
