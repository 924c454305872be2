#include "codesheet.h"

#include "KX_STRING.h"
#include "KX_SheetConverter.h"

#include <QFileInfo>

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

const int iRefused = -35;

} // namespace

codesheet::codesheet(int &argc, char **argv)
    : KX_Console(argc, argv)
{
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

    KX_SheetConverter converter(m_kxFile);
    const QString qsWarning = KX_STRING::fromGb2312(szLengthWarning);
    converter.setWarningHandler([this, &qsWarning, &qsFileName](qint64 iLine, const QString &qsCode) {
        // One substitution, so that place markers inside a code stay as they are.
        sendOutputLineMessage(qsWarning.arg(QString::number(iLine), qsCode, qsFileName));
    });

    const KX_SheetConverter::Outcome outcome = converter.convert(qsFilePath, qsOutputName);
    if (outcome == KX_SheetConverter::Unreadable) {
        sendOutputLineMessage(KX_STRING::fromGb2312(szEmptyFile).arg(qsFileName));
        return iRefused;
    }
    if (outcome == KX_SheetConverter::AlreadyConverted) {
        sendOutputLineMessage(KX_STRING::fromGb2312(szConverted).arg(qsFileName));
        return iRefused;
    }
    // A write was attempted: a blank line, then its outcome.
    emit sendOutputMessage(QStringLiteral("\n"));
    if (outcome == KX_SheetConverter::WriteFailed) {
        sendOutputLineMessage(KX_STRING::fromGb2312(szWriteFailed).arg(qsOutputName, m_kxFile.qsErrorText));
        return converter.writeResult();
    }
    emit sendOutputMessage(KX_STRING::fromGb2312(szSuccess) + qsFileName + QLatin1String(" -> ") + qsOutputName
                           + QLatin1Char('\n'));
    return 0;
}
