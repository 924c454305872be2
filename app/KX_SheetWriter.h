#ifndef KX_SHEETWRITER_H
#define KX_SHEETWRITER_H

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>

// Writes a sheet into a new file beside its target and puts it in the
// target's place only once it is complete and on disk. Until then the old
// target is untouched, and a writer that is not committed leaves no file.
class KX_SheetWriter
{
public:
    explicit KX_SheetWriter(const QString &qsTarget, int iBufferSize = 1 << 20);
    ~KX_SheetWriter();
    KX_SheetWriter(const KX_SheetWriter &) = delete;
    KX_SheetWriter &operator=(const KX_SheetWriter &) = delete;

    // Makes the new file beside the target. False, with the reason, where
    // that is impossible or the target may not be replaced.
    bool open();
    // Once failed, the writer takes and drops whatever comes, so that the
    // caller can finish its pass over the input without checking each row.
    bool failed() const { return m_iResult != 0; }
    void fail(int iResult, const QString &qsReason);

    void append(const char *pData, qint64 iSize);
    // Room for iSize bytes in the buffer, or null when they do not fit at all;
    // advance() then takes what was put there.
    char *reserve(qint64 iSize);
    void advance(int iSize) { m_iUsed += iSize; }

    // Writes the rest, syncs the file, replaces the target and syncs the
    // directory that holds it. False, with the reason, on a failure that
    // leaves the target as it was.
    bool commit();
    // After a commit: why the new entry may not survive a power cut (the
    // directory could not be synced), or an empty string.
    QString notDurable() const { return m_qsNotDurable; }
    // Removes the new file; the target stays as it was.
    void discard();

    // kx_result::NotOpened or ShortWrite once failed.
    int result() const { return m_iResult; }
    QString errorString() const { return m_qsError; }

private:
    void flushBuffer();
    void writeOut(const char *pData, qint64 iSize);

    QString m_qsTarget;
    QFile m_file;
    QString m_qsTemporary;
    QByteArray m_qbaCleanupPath;
    std::unique_ptr<char[]> m_pBuffer;
    int m_iCapacity;
    int m_iUsed = 0;
    qint64 m_iWritten = 0;
    int m_iResult = 0;
    QString m_qsError;
    QString m_qsNotDurable;
};

inline char *KX_SheetWriter::reserve(qint64 iSize)
{
    if (m_iUsed + iSize <= m_iCapacity)
        return m_pBuffer.get() + m_iUsed;
    flushBuffer();
    return iSize <= m_iCapacity ? m_pBuffer.get() : nullptr;
}

#endif // KX_SHEETWRITER_H
