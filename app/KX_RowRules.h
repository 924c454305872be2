#ifndef KX_ROWRULES_H
#define KX_ROWRULES_H

#include "KX_LineSource.h"

#include <QByteArray>
#include <QString>

#include <functional>

class KX_RowBuffer;

// Takes each code as its row is made, in order: the trimmed code as UTF-8,
// before any quoting.
class KX_CodeSink
{
public:
    virtual ~KX_CodeSink() = default;
    // iLine counts as the warnings count it, from 0.
    virtual void takeCode(qint64 iLine, const char *pBegin, const char *pEnd) = 0;
};

// The rules that turn a list's lines into a sheet's rows: each line is
// trimmed, a first line that starts with the sheet header refuses the list,
// blank lines are skipped, a code whose length differs from the first code's
// draws a warning, and a code with a comma, a double quote or a carriage
// return is quoted the CSV way. Made for one list.
class KX_RowRules : public KX_LineSink
{
public:
    // iLine counts from 0, blank lines included. The code's text lives until
    // the handler returns: a list may draw millions of warnings, and none of
    // them needs a string of its own.
    using WarningHandler = std::function<void(qint64 iLine, QStringView code)>;
    // A code too long to hold as text comes in pieces instead: Begin (no
    // text), then the code's text in order, then End (no text).
    enum class WarningPart { Begin, Piece, End };
    using LongWarningHandler = std::function<void(qint64 iLine, WarningPart part, QString qsPiece)>;
    // Codes of more bytes than this go to the long warning handler, if any.
    static const qint64 iLongCode = qint64(1) << 24;

    // The rows go to rows, from the first line that does not refuse the list.
    KX_RowRules(KX_RowBuffer &rows, WarningHandler warningHandler);

    void setLongWarningHandler(LongWarningHandler handler) { m_longWarningHandler = std::move(handler); }
    // Another output that takes the codes as the rows are made.
    void setCodeSink(KX_CodeSink *pCodes) { m_pCodes = pCodes; }

    bool takeLine(const char *pBegin, const char *pEnd, bool bAscii, QStringView text) override;
    bool takeAsciiLines(const char *pBegin, const char *pEnd) override;

    // The list's first line starts with the sheet header.
    bool refused() const { return m_bRefused; }
    // Codes warned about so far, whether or not a handler was set.
    qint64 warnings() const { return m_iWarnings; }

    // The sheet's header line, without its line end.
    static QString header();
    // Whether a first line, as a line source hands it on, starts with the
    // header once trimmed: the mark of a list that already is a sheet.
    static bool startsWithHeader(const char *pBegin, const char *pEnd, bool bAscii);

private:
    static bool isHeader(const QByteArray &qbaHeader, const uchar *pCode, const uchar *pCodeEnd);
    bool startSheet(const uchar *pCode, const uchar *pCodeEnd);
    void warn(const char *pCode, const char *pCodeEnd, QStringView text);
    void warnInPieces(const char *pCode, const char *pCodeEnd, QStringView text);
    inline void appendRow(const char *pBegin, const char *pEnd, bool bQuote);
    void appendQuotedRow(const char *pBegin, const char *pEnd);

    KX_RowBuffer &m_rows;
    WarningHandler m_warningHandler;
    LongWarningHandler m_longWarningHandler;
    KX_CodeSink *m_pCodes = nullptr;
    QByteArray m_qbaHeader;
    // The text of a code that came as bytes; its buffer serves the next one.
    QString m_qsCode;
    qint64 m_iLine = 0;
    qint64 m_iReferenceLength = 0;
    qint64 m_iWarnings = 0;
    bool m_bRefused = false;
};

#endif // KX_ROWRULES_H
