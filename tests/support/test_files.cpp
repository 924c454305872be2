#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextCodec>

#include <iterator>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

bool writeBytes(const QString &qsPath, const QByteArray &qbaData)
{
    QDir().mkpath(QFileInfo(qsPath).path());
    QFile file(qsPath);
    return file.open(QIODevice::WriteOnly) && file.write(qbaData) == qbaData.size();
}

QByteArray readBytes(const QString &qsPath)
{
    QFile file(qsPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray numberedCodes(int iCodes)
{
    QByteArray qbaList;
    qbaList.reserve(iCodes * 9);
    for (int i = 0; i < iCodes; ++i)
        qbaList += "C" + QByteArray::number(i).rightJustified(7, '0') + '\n';
    return qbaList;
}

QStringList folderEntries(const QString &qsDir)
{
    QStringList qslEntries = QDir(qsDir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System);
    qslEntries.sort();
    return qslEntries;
}

QByteArray sheet(const QByteArray &qbaRows)
{
    return QByteArray("\xEF\xBB\xBF\xE8\xAE\xA4\xE8\xAF\x81\xE7\xA0\x81,\xE6\x98\xAF\xE5\x90\xA6\xE5\xB7\xB2\xE4\xBD\xBF"
                      "\xE7\x94\xA8\r\n")
        + qbaRows;
}

QByteArray utf16(const QString &qsText, bool bLittleEndian)
{
    QByteArray qbaData = bLittleEndian ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
    for (const QChar ch : qsText) {
        const char cHigh = char(ch.unicode() >> 8);
        const char cLow = char(ch.unicode() & 0xFF);
        qbaData.append(bLittleEndian ? cLow : cHigh).append(bLittleEndian ? cHigh : cLow);
    }
    return qbaData;
}

QByteArray consoleBytes(const QByteArray &qbaUtf8)
{
#ifdef Q_OS_WIN
    QByteArray qbaBytes = QTextCodec::codecForLocale()->fromUnicode(QString::fromUtf8(qbaUtf8));
    return qbaBytes.replace("\n", "\r\n");
#else
    return qbaUtf8;
#endif
}

QString fromConsole(const QByteArray &qbaOutput)
{
#ifdef Q_OS_WIN
    return QString::fromLocal8Bit(qbaOutput).replace(QLatin1String("\r\n"), QLatin1String("\n"));
#else
    return QString::fromUtf8(qbaOutput);
#endif
}

QString systemErrorText(int iErrno, int iWindowsError)
{
#ifdef Q_OS_WIN
    Q_UNUSED(iErrno)
    return qt_error_string(iWindowsError);
#else
    Q_UNUSED(iWindowsError)
    return qt_error_string(iErrno);
#endif
}

TemporaryCurrentDir::TemporaryCurrentDir()
    : m_qsSaved(QDir::currentPath())
{
    m_bValid = m_dir.isValid() && QDir::setCurrent(m_dir.path());
}

TemporaryCurrentDir::~TemporaryCurrentDir()
{
    QDir::setCurrent(m_qsSaved);
}

LocaleCodecGuard::LocaleCodecGuard(const QByteArray &qbaCodec)
{
    if (QTextCodec *pCodec = QTextCodec::codecForName(qbaCodec)) {
        QTextCodec::setCodecForLocale(pCodec);
        m_bValid = true;
    }
}

LocaleCodecGuard::~LocaleCodecGuard()
{
    if (m_bValid)
        QTextCodec::setCodecForLocale(nullptr);
}

QString utf8EdgeText()
{
    static const char16_t aUnits[] = {u'a', u'b', u'c', 0x00E9, u'd', 0x4E2D, 0xD83D, 0xDE00, u'e', u'f', u'g', u'h',
                                      0xD800, u'i', 0xDC00, 0xFFFF, 0x0080, 0x07FF, 0x0800};
    const QString qsUnits = QString::fromUtf16(aUnits, int(std::size(aUnits)));
    QString qsText;
    for (int i = 0; i < 4; ++i)
        qsText += QString(i, QLatin1Char('x')) + qsUnits;
    return qsText + QChar(0xD83D);
}

#ifdef Q_OS_WIN
QString shortFileName(const QString &qsPath)
{
    const QString qsNative = QDir::toNativeSeparators(qsPath);
    wchar_t awcShort[MAX_PATH];
    const DWORD dwLength = GetShortPathNameW(reinterpret_cast<const wchar_t *>(qsNative.utf16()), awcShort, MAX_PATH);
    if (dwLength == 0 || dwLength >= MAX_PATH)
        return QString();
    return QFileInfo(QString::fromWCharArray(awcShort, int(dwLength))).fileName();
}

QStringList wildcardFolder()
{
    return {"a.txt", "ab.txt", "noext", "b", "A1", "a.b.txt", "a.txt.bak", "x.tx", "abc.txtx", "KX_a.txt", "KX_noext"};
}
#endif
