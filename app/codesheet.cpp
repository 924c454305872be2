#include "codesheet.h"

#include "KX_Platform.h"
#include "KX_STRING.h"
#include "KX_SheetConverter.h"

#include <QFile>
#include <QFileInfo>
#include <QStringBuilder>

namespace {

// The tool's Chinese texts, GB2312-encoded so that the sources stay ASCII.
// "错误: 文件内容空, 文件=%1"
const char szEmptyFile[] = "\xb4\xed\xce\xf3: \xce\xc4\xbc\xfe\xc4\xda\xc8\xdd\xbf\xd5, \xce\xc4\xbc\xfe=%1";
// "错误: 文件已经转换过了 文件=%1"
const char szConverted[] =
    "\xb4\xed\xce\xf3: \xce\xc4\xbc\xfe\xd2\xd1\xbe\xad\xd7\xaa\xbb\xbb\xb9\xfd\xc1\xcb \xce\xc4\xbc\xfe=%1";
// "警告: 第%1行数据长度不一样， 内容=[%2]， 文件=%3"
const char szLengthWarning[] = "\xbe\xaf\xb8\xe6: \xb5\xda%1\xd0\xd0\xca\xfd\xbe\xdd\xb3\xa4\xb6\xc8\xb2\xbb\xd2\xbb"
                               "\xd1\xf9\xa3\xac \xc4\xda\xc8\xdd=[%2]\xa3\xac \xce\xc4\xbc\xfe=%3";
// "错误: 文件写入失败, 文件=%1, 原因=%2"
const char szWriteFailed[] =
    "\xb4\xed\xce\xf3: \xce\xc4\xbc\xfe\xd0\xb4\xc8\xeb\xca\xa7\xb0\xdc, \xce\xc4\xbc\xfe=%1, \xd4\xad\xd2\xf2=%2";
// "成功: "
const char szSuccess[] = "\xb3\xc9\xb9\xa6: ";
// "该文件是本次命令行中的码表, 不予覆盖"
const char szListNamedInRun[] = "\xb8\xc3\xce\xc4\xbc\xfe\xca\xc7\xb1\xbe\xb4\xce\xc3\xfc\xc1\xee\xd0\xd0"
                                "\xd6\xd0\xb5\xc4\xc2\xeb\xb1\xed, \xb2\xbb\xd3\xe8\xb8\xb2\xb8\xc7";

// Whether the file's first line starts with the sheet header, read as a list
// would be.
bool isSheet(const QString &qsPath)
{
    QFile file(qsPath);
    if (!QFileInfo(qsPath).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    const QString qsStart = KX_STRING::decodeText(file.read(4096), QString());
    return qsStart.left(qsStart.indexOf(QLatin1Char('\n'))).trimmed().startsWith(KX_RowRules::header());
}

} // namespace

codesheet::codesheet(int &argc, char **argv)
    : KX_Console(argc, argv)
{
    // A closed reader or a file size limit must not end the batch, and an
    // interrupt must not leave an unfinished sheet behind.
    KX_Platform::ignoreWriteSignals();
    KX_Platform::installInterruptCleanup();

    const QStringList &qslArguments = getArguments();
    // A name given many times (a shell's wildcard, a script) is looked at once.
    QSet<QString> qsetSeen;
    for (int i = 1; i < qslArguments.size(); ++i) {
        const QString &qsPath = qslArguments.at(i);
        if (qsPath.isEmpty() || qsetSeen.contains(qsPath))
            continue;
        qsetSeen.insert(qsPath);
        // By identity, not by spelling: on Windows "KX_a.txt.", "KX_a.txt "
        // and the short name KX_A~1.TXT all open KX_a.txt. A list read
        // through a link is the file the link leads to as well.
        const QByteArray qbaEntry = KX_Platform::fileIdentity(qsPath, false);
        if (qbaEntry.isEmpty())
            continue;
        m_qsetListEntries.insert(qbaEntry);
        const QByteArray qbaResolved = KX_Platform::fileIdentity(qsPath, true);
        if (!qbaResolved.isEmpty())
            m_qsetListEntries.insert(qbaResolved);
    }
}

void codesheet::run()
{
    QStringList qslPaths = getArguments();
    if (!qslPaths.isEmpty())
        qslPaths.removeFirst();
    for (const QString &qsPath : qAsConst(qslPaths))
        iErrorCode = convertFile(qsPath);
    QCoreApplication::exit(0);
}

int codesheet::convertFile(const QString &qsFilePath)
{
    const QString qsFileName = QFileInfo(qsFilePath).fileName();
    const QString qsOutputName = QLatin1String("KX_") + qsFileName;

    KX_SheetConverter converter;
    converter.setTargetRefusal(targetRefusal(qsOutputName));
    // The warning cut at its place markers once per list and filled by
    // joining the pieces: a list may draw millions of warnings, and place
    // markers inside a code stay as they are.
    const QString qsWarning = KX_STRING::fromGb2312(szLengthWarning);
    const int iLineAt = qsWarning.indexOf(QLatin1String("%1"));
    const int iCodeAt = qsWarning.indexOf(QLatin1String("%2"));
    const int iFileAt = qsWarning.indexOf(QLatin1String("%3"));
    const QString qsBeforeLine = qsWarning.left(iLineAt);
    const QString qsBeforeCode = qsWarning.mid(iLineAt + 2, iCodeAt - iLineAt - 2);
    const QString qsAfterCode = qsWarning.mid(iCodeAt + 2, iFileAt - iCodeAt - 2) + qsFileName
        + qsWarning.mid(iFileAt + 2) + QLatin1Char('\n');
    converter.setWarningHandler([&](qint64 iLine, QString qsCode) {
        // Built once, with its line end; a long code goes before the message
        // is printed.
        const QString qsMessage = qsBeforeLine % QString::number(iLine) % qsBeforeCode % qsCode % qsAfterCode;
        qsCode = QString();
        emit sendOutputMessage(qsMessage);
    });

    const KX_SheetConverter::Result result = converter.convert(qsFilePath, qsOutputName);
    // What outlives the call, as with the whole-file operations.
    m_kxFile.iErrorCode = result.iCode;
    if (!result.qsReason.isEmpty())
        m_kxFile.qsErrorText = result.qsReason;

    if (result.outcome == KX_SheetConverter::Unreadable) {
        sendOutputLineMessage(KX_STRING::fromGb2312(szEmptyFile).arg(qsFileName));
        return kx_result::Refused;
    }
    if (result.outcome == KX_SheetConverter::AlreadyConverted) {
        sendOutputLineMessage(KX_STRING::fromGb2312(szConverted).arg(qsFileName));
        return kx_result::Refused;
    }
    // A write was attempted: a blank line, then its outcome.
    emit sendOutputMessage(QStringLiteral("\n"));
    if (result.outcome == KX_SheetConverter::WriteFailed) {
        sendOutputLineMessage(KX_STRING::fromGb2312(szWriteFailed).arg(qsOutputName, result.qsReason));
        return result.iCode;
    }
    emit sendOutputMessage(KX_STRING::fromGb2312(szSuccess) + qsFileName + QLatin1String(" -> ") + qsOutputName
                           + QLatin1Char('\n'));
    return kx_result::Ok;
}

QString codesheet::targetRefusal(const QString &qsOutputName) const
{
    // Where nothing stands at the name yet, nothing can be lost; a link
    // there is an entry of its own.
    const QByteArray qbaIdentity = KX_Platform::fileIdentity(qsOutputName, false);
    if (qbaIdentity.isEmpty() || !m_qsetListEntries.contains(qbaIdentity) || isSheet(qsOutputName))
        return QString();
    return KX_STRING::fromGb2312(szListNamedInRun);
}
