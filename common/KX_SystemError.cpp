#include "KX_SystemError.h"

#ifdef Q_OS_WIN
#include <cwchar>
#include <windows.h>
#endif

#ifdef Q_OS_WIN
// qt_error_string() would first take a Windows code for a C errno value, so
// that ERROR_INVALID_DATA (13) read "Permission denied" (EACCES), and an
// errno value for a Windows code, so that ENOMEM (12) read "The access code
// is invalid."
QString KX_SystemError::text() const
{
    switch (m_kind) {
    case NoError:
        return QString();
    case Errno:
        return QString::fromWCharArray(_wcserror(int(m_iCode))).trimmed();
    case Windows:
        break;
    }
    const auto dwCode = DWORD(m_iCode);
    wchar_t *pwszText = nullptr;
    const DWORD dwLength = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                              | FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, dwCode, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                          reinterpret_cast<LPWSTR>(&pwszText), 0, nullptr);
    QString qsText = dwLength > 0 ? QString::fromWCharArray(pwszText, int(dwLength)).trimmed() : QString();
    LocalFree(pwszText);
    if (qsText.isEmpty())
        qsText = QStringLiteral("Unknown error 0x%1.").arg(dwCode, 0, 16);
    return qsText;
}
#else
// Qt's words for the errors it names (as QFile's reasons read), the C
// library's for the rest.
QString KX_SystemError::text() const
{
    return m_kind == NoError ? QString() : qt_error_string(int(m_iCode));
}
#endif
