#include "KX_File.h"

#include "KX_Platform.h"
#include "KX_STRING.h"

#include <QCoreApplication>
#include <QFileInfo>

KX_File::KX_File(QObject *parent)
    : QFile(parent)
{
}

KX_File::~KX_File() = default;

bool KX_File::openForReading(QFile &file)
{
    // Opening a FIFO blocks until a writer comes and reading a device such as
    // /dev/zero never ends, so only regular files (and directories, which fail
    // to open on their own) get that far.
    // QFile would say the same, and print a diagnostic on standard error.
    if (file.fileName().isEmpty()) {
        iErrorCode = QFileDevice::OpenError;
        qsErrorText = tr("No file name specified");
        return false;
    }
    // On Windows a device (a serial port, a console, a named pipe) is not
    // even opened: opening one may wait as well.
    const QFileInfo fileInfo(file.fileName());
    if (KX_Platform::isDevicePath(file.fileName()) || (fileInfo.exists() && !fileInfo.isFile() && !fileInfo.isDir())) {
        iErrorCode = QFileDevice::OpenError;
        qsErrorText = tr("ERROR: Failed to open file(%1), it is not a regular file").arg(file.fileName());
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        iErrorCode = file.error();
        qsErrorText = file.errorString();
        return false;
    }
    // What the name led to is known only once it is open.
    if (!KX_Platform::isDiskFile(file)) {
        file.close();
        iErrorCode = QFileDevice::OpenError;
        qsErrorText = tr("ERROR: Failed to open file(%1), it is not a regular file").arg(file.fileName());
        return false;
    }
    return true;
}

QByteArray KX_File::readFile(const QString &qsFileName)
{
    QFile file(qsFileName);
    if (!openForReading(file))
        return QByteArray();
    QByteArray qbaData = readAllData(&file);
    file.close();
    return qbaData;
}

QStringList KX_File::readFileLines(const QString &qsFileName, const QString &qsCodecName)
{
    QFile file(qsFileName);
    if (!openForReading(file))
        return QStringList();
    QStringList qslLines = readLines(&file, qsCodecName);
    file.close();
    return qslLines;
}

int KX_File::writeFile(const QByteArray &qbaData, const QString &qsFileName, bool bAppDirRelative)
{
    QString qsPath = qsFileName;
    if (bAppDirRelative && QFileInfo(qsFileName).isRelative())
        qsPath = QCoreApplication::applicationDirPath() + QLatin1Char('/') + qsFileName;

    QFile file(qsPath);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate)) {
        iErrorCode = file.error();
        qsErrorText = file.errorString();
        return kx_result::NotOpened;
    }

    iErrorCode = writeData(qbaData, &file);
    // Bytes accepted by write() may still sit in QFile's buffer; a full disk
    // or a file size limit shows only when they are handed to the system.
    if (iErrorCode == 0 && !file.flush()) {
        iErrorCode = kx_result::ShortWrite;
        // QFile::size() would try the failed flush again and answer 0.
        qsErrorText = writeErrorText(file.fileName(), QFileInfo(file.fileName()).size(), qbaData.size());
    }
    file.close();
    return iErrorCode;
}

QByteArray KX_File::readAllData(QFile *pFile)
{
    QByteArray qbaData = pFile->readAll();
    if (pFile->size() == qint64(qbaData.size())) {
        iErrorCode = kx_result::Ok;
        return qbaData;
    }
    iErrorCode = kx_result::ShortRead;
    qsErrorText = readErrorText(pFile->fileName(), pFile->size(), qbaData.size());
    return QByteArray();
}

QString KX_File::readText(QFile *pFile, const QString &qsCodecName)
{
    return KX_STRING::decodeText(readAllData(pFile), qsCodecName);
}

QStringList KX_File::readLines(QFile *pFile, const QString &qsCodecName)
{
    const QString qsText = readText(pFile, qsCodecName);
    if (qsText.isEmpty())
        return QStringList();
    return qsText.split(QLatin1Char('\n'), Qt::KeepEmptyParts, Qt::CaseSensitive);
}

int KX_File::writeData(const QByteArray &qbaData, QFile *pFile)
{
    const qint64 iWritten = pFile->write(qbaData.constData(), qbaData.size());
    if (iWritten == qint64(qbaData.size()))
        return kx_result::Ok;
    iErrorCode = kx_result::ShortWrite;
    qsErrorText = writeErrorText(pFile->fileName(), iWritten, qbaData.size());
    return kx_result::ShortWrite;
}

QString KX_File::readErrorText(const QString &qsFileName, qint64 iFileSize, qint64 iRead)
{
    return tr("ERROR: Failed to read data from file(%1), file size=%2, length of data=%3")
        .arg(qsFileName, QString::number(iFileSize), QString::number(iRead));
}

QString KX_File::writeErrorText(const QString &qsFileName, qint64 iWritten, qint64 iLength)
{
    return tr("ERROR: Failed to write data to file(%1), bytes of written=%2, length of data=%3")
        .arg(qsFileName, QString::number(iWritten), QString::number(iLength));
}
