#ifndef KX_SHEETWRITER_H
#define KX_SHEETWRITER_H

#include "KX_SystemError.h"
#include "kx_error.h"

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
    // it. An old sheet that holds anything the program does not write (a
    // person's marks) is first kept under a name of its own beside it. False,
    // with the reason, on a failure that leaves the target as it was.
    bool commit();
    // Removes the new file; the target stays as it was.
    void discard();

    // kx_result::NotOpened or ShortWrite once failed, else Ok; error() says
    // why. The device's own errorString() stays empty: the text is made
    // where the failure is shown.
    kx_result::Code result() const { return m_result; }
    KX_SystemError error() const { return m_error; }
    // After a commit: why the new entry may not survive a power cut (the
    // directory could not be synced), or no error.
    KX_SystemError notDurable() const { return m_notDurable; }
    // The name the old sheet was kept under: after a commit, where it held
    // anything the program does not write; after a failed one, where the
    // second name could not be taken back. Empty otherwise.
    QString kept() const { return m_qsKept; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *pData, qint64 iSize) override;

private:
    bool create();
    // Takes back a keeping whose sheet did not take the old one's place.
    void unkeep();
    void fail(kx_result::Code result, const KX_SystemError &error);

    QString m_qsTarget;
    QFile m_file;
    QString m_qsTemporary;
    QByteArray m_qbaCleanupPath;
    qint64 m_iWritten = 0;
    kx_result::Code m_result = kx_result::Ok;
    KX_SystemError m_error;
    KX_SystemError m_notDurable;
    QString m_qsKept;
};

#endif // KX_SHEETWRITER_H
