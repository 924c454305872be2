#include "KX_SheetWriter.h"

#include "KX_OutputFile_p.h"
#include "KX_Platform.h"
#include "KX_SheetCheck.h"

#include <QFileInfo>

KX_SheetWriter::KX_SheetWriter(const QString &qsTarget)
    : m_qsTarget(qsTarget)
{
}

KX_SheetWriter::~KX_SheetWriter()
{
    discard();
}

void KX_SheetWriter::fail(kx_result::Code result, const KX_SystemError &error)
{
    if (m_result != kx_result::Ok)
        return;
    m_result = result;
    m_error = error;
    // At once: on a full disk its space is wanted now, not after the rest of
    // the list has been read.
    discard();
}

bool KX_SheetWriter::create()
{
    const QFileInfo target(m_qsTarget);
    const KX_SystemError readOnly = KX_OutputFile::readOnlyTarget(m_qsTarget);
    if (readOnly.isError()) {
        fail(kx_result::NotOpened, readOnly);
        return false;
    }

    // Never an existing file, nor a link planted at the name.
    for (int iAttempt = 0;; ++iAttempt) {
        const QString qsName = KX_OutputFile::temporaryName(m_qsTarget);
        KX_SystemError error;
        // Prepared before the file exists: the interrupt handler reads it.
        // As made, not made absolute: a relative name follows the working
        // folder wherever it is moved meanwhile.
        m_qbaCleanupPath = KX_Platform::cleanupPath(qsName);
        if (KX_Platform::createNewFile(m_file, qsName, m_qbaCleanupPath, &error)) {
            m_qsTemporary = qsName;
            break;
        }
        const QFileInfo taken(qsName);
        if (iAttempt >= 100 || !(taken.exists() || taken.isSymLink())) {
            m_qbaCleanupPath.clear();
            fail(kx_result::NotOpened, error);
            return false;
        }
    }
    if (target.isFile() && !target.isSymLink()) {
        (void)QFile::setPermissions(m_qsTemporary, target.permissions());
        KX_Platform::copyFileAttributes(m_qsTarget, m_qsTemporary);
    }
    return true;
}

qint64 KX_SheetWriter::writeData(const char *pData, qint64 iSize)
{
    if (m_result != kx_result::Ok || (!m_file.isOpen() && !create()))
        return -1;
    KX_SystemError error;
    const qint64 iWritten = KX_Platform::writeFile(m_file, pData, iSize, &error);
    if (iWritten <= 0) {
        fail(kx_result::ShortWrite, error);
        return -1;
    }
    // The file is synced before it replaces the target; writing it out
    // while converting leaves that sync little to wait for.
    KX_Platform::startWriteback(m_file, m_iWritten, iWritten);
    m_iWritten += iWritten;
    return iWritten;
}

bool KX_SheetWriter::commit()
{
    if (m_result != kx_result::Ok)
        return false;
    // A sheet always has its header: nothing written means nothing made.
    if (!m_file.isOpen() && !create())
        return false;
    KX_SystemError error;
    if (!KX_Platform::syncFile(m_file, &error)) {
        fail(kx_result::ShortWrite, error);
        return false;
    }
    // A person's work in the old sheet (marks, other columns, a
    // spreadsheet's saving) is kept under a name of its own, now that the
    // new sheet is whole and on disk. A file with other names (a hard link
    // to a list) loses nothing when this one is replaced, nor does a link.
    const QFileInfo target(m_qsTarget);
    if (target.isFile() && !target.isSymLink() && KX_Platform::linkCount(m_qsTarget) <= 1
        && !KX_SheetCheck::isUntouched(m_qsTarget)
        && !KX_OutputFile::keepAside(m_qsTarget, QStringLiteral(".csv"), &m_qsKept, &error)) {
        fail(kx_result::ShortWrite, error);
        return false;
    }
    // Still open while it is renamed: on Windows the open file keeps out
    // any program that would stop the rename or the removal after a failure.
    if (!KX_OutputFile::putInPlace(m_qsTemporary, m_qsTarget, &error, &m_notDurable)) {
        unkeep();
        fail(kx_result::ShortWrite, error);
        return false;
    }
    m_file.close();
    KX_Platform::removeInterruptCleanup(m_qbaCleanupPath);
    m_qbaCleanupPath.clear();
    return true;
}

void KX_SheetWriter::unkeep()
{
    // Where it cannot be taken back, it is whole under both names, and the
    // caller says where.
    if (!m_qsKept.isEmpty() && KX_OutputFile::takeBack(m_qsTarget, m_qsKept))
        m_qsKept.clear();
}

void KX_SheetWriter::discard()
{
    if (m_qbaCleanupPath.isEmpty())
        return;
    // By name: a file opened from a handle has no name of its own in QFile.
    // Removed before it is closed, so that on Windows no other program can
    // take hold of it in between.
    (void)QFile::remove(m_qsTemporary);
    m_file.close();
    KX_Platform::removeInterruptCleanup(m_qbaCleanupPath);
    m_qbaCleanupPath.clear();
}
