#ifndef KX_NAMECODEC_H
#define KX_NAMECODEC_H

#include <QTextCodec>

// Qt's locale codec for names on Unix, where a name is bytes and need not be
// valid in the locale (a GBK name from a Windows zip under a UTF-8 locale, a
// Latin-1 name): the system's codec where a name decodes and encodes back to
// the same bytes, each other byte as U+DC80 + its value, so that every name
// opens as given and names its sheet by the same bytes. A stream (with a
// converter state) is decoded as the system does.
class KX_NameCodec : public QTextCodec
{
public:
    explicit KX_NameCodec(QTextCodec *pSystem)
        : m_pSystem(pSystem)
    {
    }
    QTextCodec *system() const { return m_pSystem; }

    QByteArray name() const override { return QByteArrayLiteral("x-codesheet-names"); }
    int mibEnum() const override { return -4700; }

protected:
    QString convertToUnicode(const char *pIn, int iLength, ConverterState *pState) const override;
    QByteArray convertFromUnicode(const QChar *pIn, int iLength, ConverterState *pState) const override;

private:
    QTextCodec *m_pSystem;
};

#endif // KX_NAMECODEC_H
