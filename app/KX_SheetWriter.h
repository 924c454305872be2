#ifndef KX_SHEETWRITER_H
#define KX_SHEETWRITER_H

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QString>

// The device a sheet is written to: a new file beside the target, made on the
// first write, that takes the target's place only when commit() finds it
// complete and on disk. Until then the old target is untouched; a sheet that
// is not committed, or whose write fails, leaves no file behind.
class KX_SheetWriter : public QIODevice
{
    Q_OBJECT
public:
    explicit KX_SheetWriter(const QString &qsTarget);
    ~KX_SheetWriter() override;

    bool isSequential() const override { return true; }

    // Syncs the file, replaces the target and syncs the directory that holds
    // it. False, with the reason, on a failure that leaves the target as it
    // was.
    bool commit();
    // Removes the new file; the target stays as it was.
    void discard();

    // kx_result::NotOpened or ShortWrite once failed, else 0.
    int result() const { return m_iResult; }
    // After a commit: why the new entry may not survive a power cut (the
    // directory could not be synced), or an empty string.
    QString notDurable() const { return m_qsNotDurable; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *pData, qint64 iSize) override;

private:
    bool create();
    void fail(int iResult, const QString &qsReason);

    QString m_qsTarget;
    QFile m_file;
    QString m_qsTemporary;
    QByteArray m_qbaCleanupPath;
    qint64 m_iWritten = 0;
    int m_iResult = 0;
    QString m_qsNotDurable;
};

#endif // KX_SHEETWRITER_H
