#ifndef KX_FILE_H
#define KX_FILE_H

#include "kx_error.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

// Reads and writes whole files, leaving each outcome in its kx_error record:
// 0, -3 (short read), -4 (short write), or the QFileDevice::FileError of a
// file that could not be opened. Nothing is printed; nothing throws.
class KX_File : public QFile, public kx_error
{
    Q_OBJECT
public:
    explicit KX_File(QObject *parent = nullptr);
    ~KX_File() override;

    // Name-level operations open and close a file of their own.
    QByteArray readFile(const QString &qsFileName);
    QStringList readFileLines(const QString &qsFileName, const QString &qsCodecName);
    // Returns 0, -4 (not all bytes reached the file) or -6 (not opened, with
    // the open error in iErrorCode).
    int writeFile(const QByteArray &qbaData, const QString &qsFileName, bool bAppDirRelative);

    // Device-level operations work on a file the caller opened and closes.
    QByteArray readAllData(QFile *pFile);
    QString readText(QFile *pFile, const QString &qsCodecName);
    QStringList readLines(QFile *pFile, const QString &qsCodecName);
    int writeData(const QByteArray &qbaData, QFile *pFile);

    // Opens the file's name read-only when it names a regular file; on failure
    // sets the error record as readFile() does. For callers that stream.
    bool openForReading(QFile &file);

    // The texts of a read or a write that did not move all of the bytes.
    static QString readErrorText(const QString &qsFileName, qint64 iFileSize, qint64 iRead);
    static QString writeErrorText(const QString &qsFileName, qint64 iWritten, qint64 iLength);

protected:
    // Our writeData overload must not hide the device's own.
    using QFile::writeData;
};

#endif // KX_FILE_H
