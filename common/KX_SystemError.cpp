#include "KX_SystemError.h"

#ifdef Q_OS_WIN
#include <cerrno>
#include <cwchar>
#include <windows.h>
#endif

#ifdef Q_OS_WIN
namespace {

// The C runtime's texts are English whatever the user's language. Where an
// errno value means what one of Windows' codes means, the system words it
// instead, in the user's language.
DWORD windowsCodeFor(qint64 iErrno)
{
    switch (iErrno) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case EACCES:
        return ERROR_ACCESS_DENIED;
    case ENOSPC:
        return ERROR_DISK_FULL;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case EFBIG:
        return ERROR_FILE_TOO_LARGE;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    default:
        return ERROR_SUCCESS;
    }
}

} // namespace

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
        if (windowsCodeFor(m_iCode) == ERROR_SUCCESS)
            return QString::fromWCharArray(_wcserror(int(m_iCode))).trimmed();
        break;
    case Windows:
        break;
    }
    const auto dwCode = m_kind == Errno ? windowsCodeFor(m_iCode) : DWORD(m_iCode);
    wchar_t *pwszText = nullptr;
    const DWORD dwLength = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                              | FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, dwCode, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                          reinterpret_cast<LPWSTR>(&pwszText), 0, nullptr);
    QString qsText = dwLength > 0 ? QString::fromWCharArray(pwszText, int(dwLength)).trimmed() : QString();
    LocalFree(pwszText);
    // A system without a text for that code still has the C runtime's.
    if (qsText.isEmpty() && m_kind == Errno)
        qsText = QString::fromWCharArray(_wcserror(int(m_iCode))).trimmed();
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
