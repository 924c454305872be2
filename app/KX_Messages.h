#ifndef KX_MESSAGES_H
#define KX_MESSAGES_H

#include "KX_Failure.h"
#include "KX_LineSource.h"
#include "KX_SystemError.h"
#include "KX_WorkbookMarks.h"

#include <QString>
#include <QStringView>
#include <QVector>

// Everything the tool says, in Chinese, each message a function of what it
// names. File names come as the user is to see them.
namespace KX_Messages {

// Errors: the list got no sheet.
QString emptyFile(const QString &qsName);
QString alreadyConverted(const QString &qsName);
QString changedWhileRead(const QString &qsName);
QString runOutput(const QString &qsName);
QString beingWritten(const QString &qsName);
QString trailingDotOrSpace(const QString &qsName);
QString notText(const QString &qsName, KX_LineSource::Content content);
QString writeFailed(const QString &qsFile, const KX_Failure &failure);

// "成功: NAME -> KX_NAME", without its line end.
QString success(const QString &qsName);

// Warnings: the list's files are written, and something is to be looked at.
QString notDurable(const QString &qsFile, const KX_SystemError &error);
QString sheetKept(const QString &qsKept, const QString &qsFile);
QString workbookKept(KX_WorkbookMarks::HeldFlags held, const QString &qsKept, const QString &qsBook);
QString workbookFailed(const QString &qsBook, const KX_Failure &failure);
QString workbookLeftover(const QString &qsFolder, const KX_SystemError &error);

// On a console of the program's own.
QString openWorkbook(const QString &qsBook);
QString summary(int iLists, int iWritten, int iWarned, int iFailed);
QString sheetFolder(const QString &qsFolder);
QString pressEnter();
QString description();
QString usage();

// Why a sheet or a workbook was not written, as the messages show it.
QString failureText(const KX_Failure &failure);

// The length warning, made for millions of lines without a string of its
// own each: its text is cut once at its place markers, whatever their
// order, and each message joined from the pieces.
class LengthWarning
{
public:
    explicit LengthWarning(const QString &qsFileName);

    // The whole message and its line end, in qsOut's own buffer.
    void compose(QString &qsOut, qint64 iLine, QStringView code) const;
    // Around a code too long for one string, which comes in pieces.
    QString beforeCode(qint64 iLine) const;
    QString afterCode(qint64 iLine) const;

private:
    enum Slot { Text, Line, Code, File };
    struct Piece
    {
        Slot slot = Text;
        QString qsText;
    };
    void join(QString &qsOut, qint64 iLine, QStringView code, int iFrom, int iTo) const;

    QString m_qsFileName;
    QVector<Piece> m_pieces;
    // Where the code stands among the pieces.
    int m_iCode = 0;
};

} // namespace KX_Messages

#endif // KX_MESSAGES_H
