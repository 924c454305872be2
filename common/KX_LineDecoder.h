#ifndef KX_LINEDECODER_H
#define KX_LINEDECODER_H

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QTextCodec>

#include <memory>


// Decodes the lines of an ASCII-compatible codec as KX_STRING::decodeLines()
// defines it, remembering what the codec made of each short run of bytes it
// was asked about: a line with bytes that are no character then costs a few
// table look-ups for each of them, not calls into the codec.
class KX_LineDecoder
{
public:
    explicit KX_LineDecoder(QTextCodec *pCodec);
    ~KX_LineDecoder();
    KX_LineDecoder(const KX_LineDecoder &) = delete;
    KX_LineDecoder &operator=(const KX_LineDecoder &) = delete;

    // Appends what KX_STRING::decodeLines() gives for the bytes.
    void decodeLines(const char *pData, int iSize, QString &qsOut);

    // A line too long to hold whole, given a piece at a time and appended to
    // qbaOut as UTF-8 as it is read: the same characters decodeLines() gives
    // it, a half of a surrogate pair alone as U+FFFD. Pieces may end
    // anywhere; the line ends without its line feed.
    void beginLongLine();
    void addToLongLine(const char *pData, int iSize, QByteArray &qbaOut);
    void finishLongLine(QByteArray &qbaOut);

private:
    class UnitWriter;

    // What the codec made of a run of bytes, as the reading by character
    // uses it: a character of one or two units, no character, a run too
    // short to tell, or a character of more units, asked for each time.
    struct Outcome
    {
        enum Kind : quint8 { Unknown, Take, Bad, More, Ask };
        Kind kind = Unknown;
        quint8 iUnits = 0;
        char16_t acUnits[2] = {};
    };

    void decodeLine(const char *pLine, int iSize, QString &qsOut);
    // The characters that start in [iFrom, iTo) of the line, each the
    // shortest run of bytes the codec decodes on its own, a byte that starts
    // none one U+FFFD. Returns where the next character starts.
    int decodeByCharacter(const char *pLine, int iSize, int iFrom, int iTo, QString &qsOut);
    int decodeByCharacter(const char *pLine, int iSize, int iFrom, int iTo, UnitWriter &out);
    const Outcome &outcome(const uchar *p, int iLength);
    Outcome ask(const uchar *p, int iLength);
    void addByQt(const char *pData, int iSize);
    void settleLongLine(QByteArray &qbaOut, bool bLast);

    QTextCodec *m_pCodec;
    // What the codec made of single bytes, of pairs by their first byte, and
    // of the few longer runs it was asked about.
    std::unique_ptr<Outcome[]> m_pSingles;
    std::unique_ptr<std::unique_ptr<Outcome[]>[]> m_ppPairs;
    QHash<quint64, Outcome> m_longer;
    QByteArray m_qbaLine;

    // A long line is read both ways at once, Qt's whole-line reading and
    // the reading by character, since which one it gets shows only at its
    // end; as long as they agree, what they agree on is written out.
    enum class LongLine { Agreeing, Bad, Apart };
    LongLine m_longLine = LongLine::Agreeing;
    std::unique_ptr<QTextCodec::ConverterState> m_pLongState;
    // The codec's state for asking, kept while it holds nothing back: a
    // codec built on ICU opens a converter for each call without one.
    std::unique_ptr<QTextCodec::ConverterState> m_pAskState;
    // Bytes not yet read by character (a character may go on in the next
    // piece), and each reading's characters not yet written.
    QByteArray m_qbaLongBytes;
    QString m_qsByQt;
    QString m_qsByCharacter;
};

#endif // KX_LINEDECODER_H
