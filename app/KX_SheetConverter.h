#ifndef KX_SHEETCONVERTER_H
#define KX_SHEETCONVERTER_H

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <functional>
#include <memory>

class KX_File;
class QFile;
class KX_SheetWriter;
class QTextCodec;

// Turns one code list into its CSV sheet in bounded memory: the list is read
// and the sheet written in chunks, so lists of any size convert, and the sheet
// replaces its target only once it is complete.
class KX_SheetConverter
{
public:
    enum Outcome {
        Written,
        Unreadable,       // missing, not a regular file, empty text, or changed while read
        AlreadyConverted, // the first line starts with the sheet header
        WriteFailed       // see writeResult() and the file object's error record
    };
    // The code comes by value, so that a handler can let go of a long one
    // before it prints.
    using WarningHandler = std::function<void(qint64 iLine, QString qsCode)>;

    // Failures are recorded in kxFile's error record as KX_File would.
    explicit KX_SheetConverter(KX_File &kxFile);
    ~KX_SheetConverter();

    // Chunk size in bytes; small sizes let tests put chunk boundaries anywhere.
    void setChunkSize(int iChunkSize);
    // Called for each code whose length differs from the first code's, with
    // the code's 0-based line number.
    void setWarningHandler(WarningHandler handler);

    // When set, the sheet is not written and this is the reason given: the
    // caller knows the target must not be replaced.
    void setTargetRefusal(const QString &qsReason) { m_qsTargetRefusal = qsReason; }

    Outcome convert(const QString &qsInputPath, const QString &qsOutputPath);
    // After WriteFailed: -6 when the sheet could not be opened, -4 otherwise.
    int writeResult() const { return m_iWriteResult; }

    // The sheet's header line, without its line end.
    static QString header();

private:
    qint64 readMore(QFile &input, QByteArray &qbaBuffer, int &iFilled);
    bool convertUtf8(QFile &input, QByteArray &qbaBuffer, int iFilled, int iStart);
    bool convertText(QFile &input, QByteArray &qbaBuffer, int iFilled, QTextCodec *pCodec);
    bool handleText(const QString &qsText, QString &qsPending);
    bool handleUtf8Line(const char *pLineBegin, const char *pLineEnd);
    bool handleTextLine(QStringView line);
    bool startSheet(bool bHeaderLine);
    void appendRow(const char *pBegin, const char *pEnd, bool bQuote);
    Outcome finish(bool bComplete, qint64 iSize, QFile &input);

    KX_File &m_kxFile;
    int m_iChunkSize;
    WarningHandler m_warningHandler;

    // Per conversion.
    QString m_qsOutputPath;
    QString m_qsTargetRefusal;
    std::unique_ptr<KX_SheetWriter> m_pWriter;
    QString m_qsHeader;
    QByteArray m_qbaHeader;
    qint64 m_iLine = 0;
    qint64 m_iReferenceLength = 0;
    qint64 m_iTextSize = 0;
    qint64 m_iBytesRead = 0;
    bool m_bStarted = false;
    bool m_bRefused = false;
    int m_iWriteResult = 0;
};

#endif // KX_SHEETCONVERTER_H
