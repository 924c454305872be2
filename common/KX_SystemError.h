#ifndef KX_SYSTEMERROR_H
#define KX_SYSTEMERROR_H

#include <QString>
#include <QtGlobal>

// A failed system call's error as the system gave it: its code, and which of
// the system's tables the code belongs to. The same number means different
// things in the C library's errno table and in Windows' GetLastError()
// table (13 is EACCES in one and ERROR_INVALID_DATA in the other), so the
// code never travels without its kind, and its text is made only where it is
// shown, from the right table.
class KX_SystemError
{
public:
    enum Kind {
        NoError,
        Errno,  // the C library's errno
        Windows // GetLastError()
    };

    KX_SystemError() = default;
    static KX_SystemError fromErrno(int iCode) { return KX_SystemError(Errno, iCode); }
#ifdef Q_OS_WIN
    static KX_SystemError fromWindows(unsigned long ulCode) { return KX_SystemError(Windows, qint64(ulCode)); }
#endif

    Kind kind() const { return m_kind; }
    qint64 code() const { return m_iCode; }
    bool isError() const { return m_kind != NoError; }

    // The system's own text for the error: on Unix as Qt words its file
    // errors, so that it reads like the reasons QFile gives; on Windows the
    // system's text in the user's language for a Windows code and for an
    // errno value that means what a Windows code means (the C runtime's
    // English text for the rest). Empty for no error.
    QString text() const;

private:
    KX_SystemError(Kind kind, qint64 iCode)
        : m_kind(kind)
        , m_iCode(iCode)
    {
    }

    Kind m_kind = NoError;
    qint64 m_iCode = 0;
};

#endif // KX_SYSTEMERROR_H
