#include "KX_OutputFile_p.h"

#include "KX_Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace KX_OutputFile {

QString temporaryName(const QString &qsTarget)
{
    static const char acDigits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const QFileInfo target(qsTarget);
    QString qsSuffix = QStringLiteral(".");
    for (int i = 0; i < 6; ++i)
        qsSuffix += QLatin1Char(acDigits[QRandomGenerator::global()->bounded(int(sizeof acDigits) - 1)]);
    QString qsName = target.fileName();
    if (QFile::encodeName(qsName).size() > 200)
        qsName = QStringLiteral("KX_");
    return target.dir().filePath(qsName + qsSuffix);
}

KX_SystemError readOnlyTarget(const QString &qsTarget)
{
    KX_SystemError error;
    const QFileInfo target(qsTarget);
    if (!target.isFile() || target.isSymLink() || target.isWritable())
        return error;
    QFile probe;
    (void)KX_Platform::openExistingFile(probe, qsTarget, QIODevice::WriteOnly, &error);
    return error;
}

bool keepAside(const QString &qsTarget, const QString &qsExtension, QString *pqsKept, KX_SystemError *pError)
{
    for (int iNumber = 1;; ++iNumber) {
        const QString qsKept = qsTarget + QStringLiteral(".old-%1").arg(iNumber) + qsExtension;
        KX_SystemError error;
        if (KX_Platform::keepEntry(qsTarget, qsKept, &error)) {
            *pqsKept = qsKept;
            return true;
        }
        const QFileInfo taken(qsKept);
        if (iNumber >= 10000 || !(taken.exists() || taken.isSymLink())) {
            *pError = error;
            return false;
        }
    }
}

bool takeBack(const QString &qsTarget, const QString &qsKept)
{
    // Kept by a link, it is under its own name as well; moved, it goes back.
    const QFileInfo target(qsTarget);
    KX_SystemError ignored;
    return target.exists() || target.isSymLink() ? KX_Platform::removeFile(qsKept, &ignored)
                                                 : KX_Platform::keepEntry(qsKept, qsTarget, &ignored);
}

bool putInPlace(const QString &qsFrom, const QString &qsTo, KX_SystemError *pError, KX_SystemError *pNotDurable)
{
    // Whatever can fail goes before the rename: once the old entry is
    // replaced, the outcome is a success, durable or not.
    KX_SystemError folderError;
    const int iFolder = KX_Platform::openDirectory(QFileInfo(qsTo).absolutePath(), &folderError);
    if (!KX_Platform::replaceFile(qsFrom, qsTo, pError)) {
        if (iFolder >= 0)
            (void)KX_Platform::syncDirectory(iFolder, &folderError); // and closes it
        return false;
    }
    // Only now is the new name sure to survive a power cut.
    if (iFolder < 0 || !KX_Platform::syncDirectory(iFolder, &folderError))
        *pNotDurable = folderError;
    return true;
}

} // namespace KX_OutputFile
