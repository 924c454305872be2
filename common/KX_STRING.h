#ifndef KX_STRING_H
#define KX_STRING_H

#include <QObject>
#include <QString>

class QByteArray;

// Static helpers that turn bytes into text; never instantiated.
class KX_STRING : public QObject
{
    Q_OBJECT
public:
    KX_STRING() = delete;

    // UTF-16 or UTF-8 by byte-order mark, UTF-8 when qsCodecName is exactly
    // "UTF8", otherwise the locale's 8-bit codec. Empty data gives a null
    // string. NUL bytes are decoded like any other character.
    static QString decodeText(const QByteArray &qbaData, const QString &qsCodecName);

    // The program keeps its Chinese texts as GB2312 byte strings.
    static QString fromGb2312(const char *szText);
};

#endif // KX_STRING_H
