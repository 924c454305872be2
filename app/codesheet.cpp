#include "codesheet.h"

#include "KX_LineSource.h"
#include "KX_Platform.h"
#include "KX_STRING.h"
#include "KX_SheetConverter.h"
#include "KX_WorkbookMarks.h"
#include "KX_WorkbookWriter.h"

#include <QDir>
#include <QFileInfo>
#include <QStringBuilder>

#include <cstring>
#include <initializer_list>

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
// "警告: 文件已写入, 但未能确认存入磁盘, 文件=%1, 原因=%2"
const char szNotDurable[] = "\xbe\xaf\xb8\xe6: \xce\xc4\xbc\xfe\xd2\xd1\xd0\xb4\xc8\xeb, \xb5\xab\xce\xb4\xc4\xdc\xc8\xb7"
                            "\xc8\xcf\xb4\xe6\xc8\xeb\xb4\xc5\xc5\xcc, \xce\xc4\xbc\xfe=%1, \xd4\xad\xd2\xf2=%2";
// "错误: 文件在读取时被改动, 文件=%1"
const char szChangedWhileRead[] = "\xb4\xed\xce\xf3: \xce\xc4\xbc\xfe\xd4\xda\xb6\xc1\xc8\xa1\xca\xb1\xb1\xbb"
                                  "\xb8\xc4\xb6\xaf, \xce\xc4\xbc\xfe=%1";
// "错误: 该文件是本次运行的输出, 不作为码表读取, 文件=%1"
const char szRunOutput[] = "\xb4\xed\xce\xf3: \xb8\xc3\xce\xc4\xbc\xfe\xca\xc7\xb1\xbe\xb4\xce\xd4\xcb\xd0\xd0"
                           "\xb5\xc4\xca\xe4\xb3\xf6, \xb2\xbb\xd7\xf7\xce\xaa\xc2\xeb\xb1\xed\xb6\xc1\xc8\xa1, "
                           "\xce\xc4\xbc\xfe=%1";
// "错误: 文件名以点或空格结尾, Windows 程序无法按原名打开, 请先改名, 文件=[%1]"
const char szTrailingDotOrSpace[] = "\xb4\xed\xce\xf3: \xce\xc4\xbc\xfe\xc3\xfb\xd2\xd4\xb5\xe3\xbb\xf2"
                                    "\xbf\xd5\xb8\xf1\xbd\xe1\xce\xb2, Windows \xb3\xcc\xd0\xf2\xce\xde\xb7\xa8"
                                    "\xb0\xb4\xd4\xad\xc3\xfb\xb4\xf2\xbf\xaa, \xc7\xeb\xcf\xc8\xb8\xc4\xc3\xfb, "
                                    "\xce\xc4\xbc\xfe=[%1]";
// "第%1行的码超过单元格能放的 32767 个字符"
const char szCodeTooLong[] = "\xb5\xda%1\xd0\xd0\xb5\xc4\xc2\xeb\xb3\xac\xb9\xfd\xb5\xa5\xd4\xaa\xb8\xf1\xc4\xdc"
                             "\xb7\xc5\xb5\xc4 32767 \xb8\xf6\xd7\xd6\xb7\xfb";
// "写入的工作簿不完整, 临时文件夹 %1 可能已满"
const char szIncomplete[] = "\xd0\xb4\xc8\xeb\xb5\xc4\xb9\xa4\xd7\xf7\xb2\xbe\xb2\xbb\xcd\xea\xd5\xfb, "
                            "\xc1\xd9\xca\xb1\xce\xc4\xbc\xfe\xbc\xd0 %1 \xbf\xc9\xc4\xdc\xd2\xd1\xc2\xfa";
// "成功: "
const char szSuccess[] = "\xb3\xc9\xb9\xa6: ";
// "该文件是本次命令行中的码表, 不予覆盖"
const char szListNamedInRun[] = "\xb8\xc3\xce\xc4\xbc\xfe\xca\xc7\xb1\xbe\xb4\xce\xc3\xfc\xc1\xee\xd0\xd0"
                                "\xd6\xd0\xb5\xc4\xc2\xeb\xb1\xed, \xb2\xbb\xd3\xe8\xb8\xb2\xb8\xc7";

// "错误: 文件不是文本码表, 而是 %2, 文件=%1"
const char szNotText[] = "\xb4\xed\xce\xf3: \xce\xc4\xbc\xfe\xb2\xbb\xca\xc7\xce\xc4\xb1\xbe\xc2\xeb\xb1\xed, "
                         "\xb6\xf8\xca\xc7 %2, \xce\xc4\xbc\xfe=%1";
// "Excel 工作簿 (.xlsx) 或 zip 压缩文件; 工作簿请先在 Excel 或 WPS 中另存为文本文件 (*.txt)"
const char szZipArchive[] = "Excel \xb9\xa4\xd7\xf7\xb2\xbe (.xlsx) \xbb\xf2 zip \xd1\xb9\xcb\xf5\xce\xc4\xbc\xfe; "
                            "\xb9\xa4\xd7\xf7\xb2\xbe\xc7\xeb\xcf\xc8\xd4\xda Excel \xbb\xf2 WPS \xd6\xd0\xc1\xed"
                            "\xb4\xe6\xce\xaa\xce\xc4\xb1\xbe\xce\xc4\xbc\xfe (*.txt)";
// "Excel 97-2003 工作簿 (.xls) 或其他 Office 文件; 工作簿请先在 Excel 或 WPS 中另存为文本文件 (*.txt)"
const char szOfficeFile[] = "Excel 97-2003 \xb9\xa4\xd7\xf7\xb2\xbe (.xls) \xbb\xf2\xc6\xe4\xcb\xfb Office "
                            "\xce\xc4\xbc\xfe; \xb9\xa4\xd7\xf7\xb2\xbe\xc7\xeb\xcf\xc8\xd4\xda Excel \xbb\xf2 WPS "
                            "\xd6\xd0\xc1\xed\xb4\xe6\xce\xaa\xce\xc4\xb1\xbe\xce\xc4\xbc\xfe (*.txt)";
// "PDF 文件"
const char szPdf[] = "PDF \xce\xc4\xbc\xfe";
// "图片"
const char szImage[] = "\xcd\xbc\xc6\xac";
// "压缩文件"
const char szArchive[] = "\xd1\xb9\xcb\xf5\xce\xc4\xbc\xfe";
// "UTF-32 编码的文本; 请先在记事本中另存为 UTF-8"
const char szUtf32[] = "UTF-32 \xb1\xe0\xc2\xeb\xb5\xc4\xce\xc4\xb1\xbe; \xc7\xeb\xcf\xc8\xd4\xda\xbc\xc7\xca\xc2"
                       "\xb1\xbe\xd6\xd0\xc1\xed\xb4\xe6\xce\xaa UTF-8";
// "二进制文件 (NUL 字节太多)"
const char szBinary[] = "\xb6\xfe\xbd\xf8\xd6\xc6\xce\xc4\xbc\xfe (NUL \xd7\xd6\xbd\xda\xcc\xab\xb6\xe0)";
// "二进制文件 (控制字符或无效字节太多)"
const char szGarbled[] = "\xb6\xfe\xbd\xf8\xd6\xc6\xce\xc4\xbc\xfe (\xbf\xd8\xd6\xc6\xd7\xd6\xb7\xfb\xbb\xf2"
                         "\xce\xde\xd0\xa7\xd7\xd6\xbd\xda\xcc\xab\xb6\xe0)";

// What a list that is plainly no text was taken for, in the user's words.
const char *contentText(KX_LineSource::Content content)
{
    switch (content) {
    case KX_LineSource::ZipArchive:
        return szZipArchive;
    case KX_LineSource::OfficeFile:
        return szOfficeFile;
    case KX_LineSource::Pdf:
        return szPdf;
    case KX_LineSource::Image:
        return szImage;
    case KX_LineSource::Archive:
        return szArchive;
    case KX_LineSource::Utf32:
        return szUtf32;
    case KX_LineSource::Garbled:
        return szGarbled;
    case KX_LineSource::Text:
    case KX_LineSource::Binary:
        break;
    }
    return szBinary;
}

// Why a sheet or a workbook was not written, as the message shows it.
QString failureText(const KX_Failure &failure)
{
    switch (failure.reason) {
    case KX_Failure::None:
        break;
    case KX_Failure::System:
        return failure.error.text();
    case KX_Failure::ListOfRun:
        return KX_STRING::fromGb2312(szListNamedInRun);
    case KX_Failure::Library:
        return KX_WorkbookWriter::libraryText(failure.iDetail);
    case KX_Failure::CodeTooLong:
        return KX_STRING::fromGb2312(szCodeTooLong).arg(failure.iDetail);
    case KX_Failure::Incomplete:
        return KX_STRING::fromGb2312(szIncomplete).arg(QDir::toNativeSeparators(QDir::tempPath()));
    }
    return QString();
}

// Capacity in characters kept from one warning to the next.
const int iKeptMessageCapacity = 1 << 16;

// A line number's digits in acBuffer, with no string of its own: a list may
// draw millions of warnings.
QStringView decimal(qint64 iValue, QChar (&acBuffer)[24])
{
    QChar *p = acBuffer + 24;
    quint64 iRest = iValue < 0 ? 0 - quint64(iValue) : quint64(iValue);
    do {
        *--p = QChar(char16_t(u'0' + iRest % 10));
        iRest /= 10;
    } while (iRest != 0);
    if (iValue < 0)
        *--p = QLatin1Char('-');
    return QStringView(p, acBuffer + 24);
}

// The pieces one after the other in qsOut, in the buffer it already has.
void joinInto(QString &qsOut, std::initializer_list<QStringView> pieces)
{
    qsizetype iSize = 0;
    for (const QStringView piece : pieces)
        iSize += piece.size();
    if (qsOut.size() != iSize)
        qsOut.resize(int(iSize));
    QChar *pOut = qsOut.data();
    for (const QStringView piece : pieces) {
        memcpy(pOut, piece.data(), size_t(piece.size()) * sizeof(QChar));
        pOut += piece.size();
    }
}

// Every argument names a file: one that begins with a colon would otherwise
// reach Qt's resource system.
QString listPath(const QString &qsArgument)
{
    return qsArgument.startsWith(QLatin1Char(':')) ? QLatin1String("./") + qsArgument : qsArgument;
}

// For a console window of the program's own (Windows, started from Explorer).
// "表格所在的文件夹: %1"
const char szSheetFolder[] = "\xb1\xed\xb8\xf1\xcb\xf9\xd4\xda\xb5\xc4\xce\xc4\xbc\xfe\xbc\xd0: %1";
// "按回车键退出"
const char szPressEnter[] = "\xb0\xb4\xbb\xd8\xb3\xb5\xbc\xfc\xcd\xcb\xb3\xf6";
// "把码表转换为 CSV 表格"
const char szDescription[] = "\xb0\xd1\xc2\xeb\xb1\xed\xd7\xaa\xbb\xbb\xce\xaa CSV \xb1\xed\xb8\xf1";
// "用法: 把一个或几个码表文件拖到 codesheet.exe 的图标上,"
// "      或者在命令提示符 (cmd) 里运行: codesheet.exe 码表1.txt 码表2.txt"
// "每个码表的表格 KX_码表文件名 写在当前文件夹里。"
// "拖到图标上的码表另有工作簿 KXW_码表文件名.xlsx, 用 Excel 或 WPS 打开。"
const char szUsage[] = "\xd3\xc3\xb7\xa8: \xb0\xd1\xd2\xbb\xb8\xf6\xbb\xf2\xbc\xb8\xb8\xf6\xc2\xeb\xb1\xed\xce\xc4"
                       "\xbc\xfe\xcd\xcf\xb5\xbd codesheet.exe \xb5\xc4\xcd\xbc\xb1\xea\xc9\xcf,\n"
                       "      \xbb\xf2\xd5\xdf\xd4\xda\xc3\xfc\xc1\xee\xcc\xe1\xca\xbe\xb7\xfb (cmd) \xc0\xef"
                       "\xd4\xcb\xd0\xd0: codesheet.exe \xc2\xeb\xb1\xed" "1.txt \xc2\xeb\xb1\xed" "2.txt\n"
                       "\xc3\xbf\xb8\xf6\xc2\xeb\xb1\xed\xb5\xc4\xb1\xed\xb8\xf1 KX_\xc2\xeb\xb1\xed\xce\xc4"
                       "\xbc\xfe\xc3\xfb \xd0\xb4\xd4\xda\xb5\xb1\xc7\xb0\xce\xc4\xbc\xfe\xbc\xd0\xc0\xef\xa1\xa3\n"
                       "\xcd\xcf\xb5\xbd\xcd\xbc\xb1\xea\xc9\xcf\xb5\xc4\xc2\xeb\xb1\xed\xc1\xed\xd3\xd0\xb9\xa4\xd7\xf7"
                       "\xb2\xbe KXW_\xc2\xeb\xb1\xed\xce\xc4\xbc\xfe\xc3\xfb.xlsx, \xd3\xc3 Excel \xbb\xf2 WPS "
                       "\xb4\xf2\xbf\xaa\xa1\xa3";

// "共 %1 个码表: 成功 %2 个, 其中 %3 个有警告; 失败 %4 个"
const char szSummary[] = "\xb9\xb2 %1 \xb8\xf6\xc2\xeb\xb1\xed: \xb3\xc9\xb9\xa6 %2 \xb8\xf6, \xc6\xe4\xd6\xd0 %3 "
                         "\xb8\xf6\xd3\xd0\xbe\xaf\xb8\xe6; \xca\xa7\xb0\xdc %4 \xb8\xf6";
// "警告: 工作簿未能写入, 文件=%1, 原因=%2"
const char szWorkbookFailed[] = "\xbe\xaf\xb8\xe6: \xb9\xa4\xd7\xf7\xb2\xbe\xce\xb4\xc4\xdc\xd0\xb4\xc8\xeb, "
                                "\xce\xc4\xbc\xfe=%1, \xd4\xad\xd2\xf2=%2";
// "警告: 工作簿的临时文件夹未能删除, 下次运行时删除, 文件夹=%1, 原因=%2"
const char szWorkbookLeftover[] = "\xbe\xaf\xb8\xe6: \xb9\xa4\xd7\xf7\xb2\xbe\xb5\xc4\xc1\xd9\xca\xb1\xce\xc4\xbc\xfe"
                                  "\xbc\xd0\xce\xb4\xc4\xdc\xc9\xbe\xb3\xfd, \xcf\xc2\xb4\xce\xd4\xcb\xd0\xd0\xca\xb1"
                                  "\xc9\xbe\xb3\xfd, \xce\xc4\xbc\xfe\xbc\xd0=%1, \xd4\xad\xd2\xf2=%2";
// "警告: 旧表格中有本程序不写的内容 (例如已使用的标记), 已另存为 %1, 文件=%2"
const char szSheetKept[] = "\xbe\xaf\xb8\xe6: \xbe\xc9\xb1\xed\xb8\xf1\xd6\xd0\xd3\xd0\xb1\xbe\xb3\xcc\xd0\xf2\xb2\xbb"
                           "\xd0\xb4\xb5\xc4\xc4\xda\xc8\xdd (\xc0\xfd\xc8\xe7\xd2\xd1\xca\xb9\xd3\xc3\xb5\xc4\xb1\xea"
                           "\xbc\xc7), \xd2\xd1\xc1\xed\xb4\xe6\xce\xaa %1, \xce\xc4\xbc\xfe=%2";
// "错误: 文件正在被别的程序写入, 等它写完后再转换, 文件=%1"
const char szBeingWritten[] = "\xb4\xed\xce\xf3: \xce\xc4\xbc\xfe\xd5\xfd\xd4\xda\xb1\xbb\xb1\xf0\xb5\xc4\xb3\xcc"
                              "\xd0\xf2\xd0\xb4\xc8\xeb, \xb5\xc8\xcb\xfc\xd0\xb4\xcd\xea\xba\xf3\xd4\xd9\xd7\xaa"
                              "\xbb\xbb, \xce\xc4\xbc\xfe=%1";
// "警告: 旧工作簿中有新工作簿里没有的内容 (%1), 已另存为 %2, 文件=%3"
const char szWorkbookKept[] = "\xbe\xaf\xb8\xe6: \xbe\xc9\xb9\xa4\xd7\xf7\xb2\xbe\xd6\xd0\xd3\xd0\xd0\xc2\xb9\xa4"
                              "\xd7\xf7\xb2\xbe\xc0\xef\xc3\xbb\xd3\xd0\xb5\xc4\xc4\xda\xc8\xdd (%1), \xd2\xd1"
                              "\xc1\xed\xb4\xe6\xce\xaa %2, \xce\xc4\xbc\xfe=%3";
// What the old workbook held, in the order they are named, joined by "、".
const struct
{
    KX_WorkbookMarks::Held held;
    const char *pszText;
} aHeldTexts[] = {
    // "不是能读的工作簿"
    {KX_WorkbookMarks::Unreadable, "\xb2\xbb\xca\xc7\xc4\xdc\xb6\xc1\xb5\xc4\xb9\xa4\xd7\xf7\xb2\xbe"},
    // "不是本程序写的工作簿"
    {KX_WorkbookMarks::NotOurs, "\xb2\xbb\xca\xc7\xb1\xbe\xb3\xcc\xd0\xf2\xd0\xb4\xb5\xc4\xb9\xa4\xd7\xf7\xb2\xbe"},
    // "清单中已没有的认证码的标记"
    {KX_WorkbookMarks::LostMarks,
     "\xc7\xe5\xb5\xa5\xd6\xd0\xd2\xd1\xc3\xbb\xd3\xd0\xb5\xc4\xc8\xcf\xd6\xa4\xc2\xeb\xb5\xc4\xb1\xea\xbc\xc7"},
    // "其他工作表"
    {KX_WorkbookMarks::OtherSheets, "\xc6\xe4\xcb\xfb\xb9\xa4\xd7\xf7\xb1\xed"},
    // "认证码行以外的单元格"
    {KX_WorkbookMarks::OtherCells, "\xc8\xcf\xd6\xa4\xc2\xeb\xd0\xd0\xd2\xd4\xcd\xe2\xb5\xc4\xb5\xa5\xd4\xaa\xb8\xf1"},
    // "公式"
    {KX_WorkbookMarks::Formulas, "\xb9\xab\xca\xbd"},
    // "单元格格式"
    {KX_WorkbookMarks::Decorations, "\xb5\xa5\xd4\xaa\xb8\xf1\xb8\xf1\xca\xbd"},
    // "批注或图片等对象"
    {KX_WorkbookMarks::Objects, "\xc5\xfa\xd7\xa2\xbb\xf2\xcd\xbc\xc6\xac\xb5\xc8\xb6\xd4\xcf\xf3"},
    // "转换时被修改过"
    {KX_WorkbookMarks::Changed, "\xd7\xaa\xbb\xbb\xca\xb1\xb1\xbb\xd0\xde\xb8\xc4\xb9\xfd"},
};
// "、"
const char szHeldSeparator[] = "\xa1\xa2";
// "用 Excel 或 WPS 打开: %1"
const char szOpenWorkbook[] = "\xd3\xc3 Excel \xbb\xf2 WPS \xb4\xf2\xbf\xaa: %1";

// The prefixes of what a run writes: the sheet "KX_" + the list's name, and
// the workbook "KXW_" + the list's name + ".xlsx". No sheet's name starts
// like a workbook's, so a workbook never takes another list's sheet's place.
const char szSheetPrefix[] = "KX_";
const char szWorkbookPrefix[] = "KXW_";
const char szWorkbookSuffix[] = ".xlsx";

// How the lists of a run on a console of the program's own went.
struct ListTally
{
    int iLists = 0;
    int iWritten = 0;
    int iWarned = 0;
};

// Converts one list for a user who will read the console before it closes,
// and notes in tally how it went.
int convertAndTally(codesheet &app, const QString &qsArgument, ListTally &tally)
{
    const codesheet::ListReport report = app.convertFile(qsArgument);
    ++tally.iLists;
    if (!report.bWritten)
        return report.code;
    ++tally.iWritten;
    tally.iWarned += report.bWarned ? 1 : 0;
    return report.code;
}

// Whether a regular file starts as a zip (a workbook is one) does; a pipe
// or a device is never opened here.
bool isZip(const QString &qsPath)
{
    QFile file(qsPath);
    return QFileInfo(qsPath).isFile() && file.open(QIODevice::ReadOnly)
        && file.read(4) == QByteArray("PK\x03\x04", 4);
}

// Whether the file's first line starts with the sheet header, read as a list
// would be.
bool isSheet(const QString &qsPath)
{
    struct FirstLine : KX_LineSink
    {
        bool takeLine(const char *pBegin, const char *pEnd, bool bAscii, QStringView) override
        {
            bSheet = KX_RowRules::startsWithHeader(pBegin, pEnd, bAscii);
            return false;
        }
        bool bSheet = false;
    } first;
    KX_LineSource source(qsPath);
    return source.open() && source.read(first) == KX_LineSource::Stopped && first.bSheet;
}

} // namespace

codesheet::codesheet(int &argc, char **argv)
    : KX_Console(argc, argv)
{
    // Windows: wildcards and short names as no Windows shell expands them;
    // elsewhere the arguments as they are.
    m_qslLists = KX_Platform::expandArguments(
        getArguments().mid(1), {QLatin1String(szSheetPrefix), QLatin1String(szWorkbookPrefix)});
    setOwnConsole(KX_Platform::hasOwnConsole());
    // The workbooks this run writes for its lists: one of them named as an
    // argument too (codesheet * run again) is the run's own output.
    QSet<QByteArray> qsetWorkbooks;
    for (const QString &qsArgument : qAsConst(m_qslLists)) {
        const QString qsWorkbook = QLatin1String(szWorkbookPrefix) + QFileInfo(listPath(qsArgument)).fileName()
            + QLatin1String(szWorkbookSuffix);
        const QByteArray qbaWorkbook = KX_Platform::fileIdentity(qsWorkbook, false);
        if (!qbaWorkbook.isEmpty())
            qsetWorkbooks.insert(qbaWorkbook);
    }
    // A name given many times (a shell's wildcard, a script) is looked at once.
    QSet<QString> qsetSeen;
    for (const QString &qsArgument : qAsConst(m_qslLists)) {
        if (qsArgument.isEmpty() || qsetSeen.contains(qsArgument))
            continue;
        qsetSeen.insert(qsArgument);
        const QString qsPath = listPath(qsArgument);
        // Only a zip: a text list that happens to bear such a name stays a
        // list, and is never replaced.
        const QByteArray qbaIdentity = KX_Platform::fileIdentity(qsPath, false);
        if (!qbaIdentity.isEmpty() && qsetWorkbooks.contains(qbaIdentity) && isZip(qsPath)) {
            m_qsetRunWorkbooks.insert(qbaIdentity);
            continue;
        }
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
    // Windows, started from Explorer: the console window closes with the
    // program, so it says where the sheets are and waits to be read.
    const bool bOwnConsole = m_bOwnConsole;
    if (bOwnConsole && m_qslLists.isEmpty()) {
        showVersionInfo(QStringLiteral("codesheet " CODESHEET_VERSION),
                        QStringLiteral("Copyright (c) codesheet developers, MIT License"),
                        KX_STRING::fromGb2312(szDescription));
        sendOutputLineMessage(KX_STRING::fromGb2312(szUsage));
    }
    // What an earlier run's workbook could not remove, since another
    // program held it then.
    if (m_bWorkbooks && !m_qslLists.isEmpty())
        KX_WorkbookWriter::removeLeftovers(QDir::currentPath());
    // There, too, a count of how the lists went for whoever dropped many.
    ListTally tally;
    for (const QString &qsPath : qAsConst(m_qslLists)) {
        iErrorCode = bOwnConsole ? convertAndTally(*this, qsPath, tally) : convertFile(qsPath).code;
        // Each list's messages are out once it is done with.
        flushOutput();
    }
    if (bOwnConsole) {
        if (!m_qslLists.isEmpty()) {
            sendOutputLineMessage(QLatin1Char('\n')
                                  + KX_STRING::fromGb2312(szSummary)
                                        .arg(tally.iLists)
                                        .arg(tally.iWritten)
                                        .arg(tally.iWarned)
                                        .arg(tally.iLists - tally.iWritten));
            sendOutputLineMessage(
                KX_STRING::fromGb2312(szSheetFolder).arg(QDir::toNativeSeparators(QDir::currentPath())));
        }
        sendOutputLineMessage(KX_STRING::fromGb2312(szPressEnter));
        KX_Platform::waitForEnter();
    }
    QCoreApplication::exit(0);
}

codesheet::ListReport codesheet::convertFile(const QString &qsArgument)
{
    const QString qsFilePath = listPath(qsArgument);
    const QString qsName = QFileInfo(qsFilePath).fileName();
    const QString qsOutputName = QLatin1String(szSheetPrefix) + qsName;
    const QString qsWorkbookName = QLatin1String(szWorkbookPrefix) + qsName + QLatin1String(szWorkbookSuffix);
    // What the messages show; the files are named by the bytes given. A
    // folder named with a trailing slash, or as . or .., has no name of its
    // own there: it is shown as given.
    const bool bNoName = qsName.isEmpty() || qsName == QLatin1String(".") || qsName == QLatin1String("..");
    const QString qsFileName = KX_Platform::displayName(bNoName ? qsArgument : qsName);

    // Windows would read another file under that name, or none, and no
    // spreadsheet could open its sheet: named as it is, in brackets, where a
    // trailing space shows.
    if (KX_Platform::isTrailingDotOrSpaceEntry(qsFilePath)) {
        sendOutputLineMessage(KX_STRING::fromGb2312(szTrailingDotOrSpace).arg(qsFileName));
        return ListReport{kx_result::Refused, false, false};
    }
    // The workbook of another list of this run: its output, never a list.
    const QByteArray qbaIdentity = KX_Platform::fileIdentity(qsFilePath, false);
    if (!qbaIdentity.isEmpty() && m_qsetRunWorkbooks.contains(qbaIdentity)) {
        sendOutputLineMessage(KX_STRING::fromGb2312(szRunOutput).arg(qsFileName));
        return ListReport{kx_result::Refused, false, false};
    }
    KX_SheetConverter converter;
    if (isListOfRun(qsOutputName))
        converter.setTargetRefusal(KX_Failure::because(KX_Failure::ListOfRun));
    if (m_bWorkbooks) {
        // A workbook is never anything's sheet, so a list of the run at its
        // name stays whatever it holds.
        const QByteArray qbaIdentity = KX_Platform::fileIdentity(qsWorkbookName, false);
        converter.setWorkbook(qsWorkbookName, !qbaIdentity.isEmpty() && m_qsetListEntries.contains(qbaIdentity)
                                                  ? KX_Failure::because(KX_Failure::ListOfRun)
                                                  : KX_Failure());
    }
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
    // Each message is built with its line end in the buffer of the one before.
    QString qsMessage;
    converter.setWarningHandler([&](qint64 iLine, QStringView code) {
        QChar acDigits[24];
        joinInto(qsMessage, {qsBeforeLine, decimal(iLine, acDigits), qsBeforeCode, code, qsAfterCode});
        emit sendOutputMessage(qsMessage);
        // A long code's message does not keep its large buffer for the short ones.
        if (qsMessage.capacity() > iKeptMessageCapacity)
            qsMessage = QString();
    });
    // A code too long for one string is printed as it is decoded.
    converter.setLongWarningHandler([this, qsBeforeLine, qsBeforeCode, qsAfterCode](
                                        qint64 iLine, KX_RowRules::WarningPart part, const QString &qsPiece) {
        if (part == KX_RowRules::WarningPart::Begin)
            emit sendOutputMessage(qsBeforeLine % QString::number(iLine) % qsBeforeCode);
        else if (part == KX_RowRules::WarningPart::Piece)
            emit sendOutputMessage(qsPiece);
        else
            emit sendOutputMessage(qsAfterCode);
    });

    const KX_SheetConverter::Result result = converter.convert(qsFilePath, qsOutputName);
    tell(result, qsFileName, qsOutputName, qsWorkbookName);
    return ListReport{result.code(), result.outcome == KX_SheetConverter::Written, result.warned()};
}

void codesheet::tell(const KX_SheetConverter::Result &result, const QString &qsFileName, const QString &qsOutputName,
                     const QString &qsWorkbookName)
{
    switch (result.outcome) {
    case KX_SheetConverter::Unreadable:
        sendOutputLineMessage(KX_STRING::fromGb2312(szEmptyFile).arg(qsFileName));
        return;
    case KX_SheetConverter::AlreadyConverted:
        sendOutputLineMessage(KX_STRING::fromGb2312(szConverted).arg(qsFileName));
        return;
    case KX_SheetConverter::RunOutput:
        sendOutputLineMessage(KX_STRING::fromGb2312(szRunOutput).arg(qsFileName));
        return;
    case KX_SheetConverter::BeingWritten:
        sendOutputLineMessage(KX_STRING::fromGb2312(szBeingWritten).arg(qsFileName));
        return;
    case KX_SheetConverter::NotText:
        sendOutputLineMessage(
            KX_STRING::fromGb2312(szNotText).arg(qsFileName, KX_STRING::fromGb2312(contentText(result.content))));
        return;
    case KX_SheetConverter::Changed:
        sendOutputLineMessage(KX_STRING::fromGb2312(szChangedWhileRead).arg(qsFileName));
        return;
    case KX_SheetConverter::NotOpened:
    case KX_SheetConverter::WriteFailed:
        // A write was attempted: a blank line, then its outcome.
        emit sendOutputMessage(QStringLiteral("\n"));
        sendOutputLineMessage(KX_STRING::fromGb2312(szWriteFailed)
                                  .arg(KX_Platform::displayName(qsOutputName), failureText(result.failure)));
        if (!result.qsKeptSheet.isEmpty())
            sendKeptMessage(result.qsKeptSheet, qsOutputName);
        return;
    case KX_SheetConverter::Written:
        break;
    }
    emit sendOutputMessage(QStringLiteral("\n"));
    emit sendOutputMessage(KX_STRING::fromGb2312(szSuccess) + qsFileName + QLatin1String(" -> ")
                           + QLatin1String(szSheetPrefix) + qsFileName + QLatin1Char('\n'));
    // The old sheet held a person's work, which stays under another name.
    if (!result.qsKeptSheet.isEmpty())
        sendKeptMessage(result.qsKeptSheet, qsOutputName);
    // The sheet is in place; a power cut might still take its new name.
    if (result.notDurable.isError()) {
        sendOutputLineMessage(KX_STRING::fromGb2312(szNotDurable)
                                  .arg(KX_Platform::displayName(qsOutputName), result.notDurable.text()));
    }
    const QString qsWorkbookShown = KX_Platform::displayName(qsWorkbookName);
    // The old workbook held what the new one does not: it stays whole
    // under another name, after a failure too where it could not go back.
    if (!result.qsKeptWorkbook.isEmpty()) {
        QStringList qslHeld;
        for (const auto &held : aHeldTexts) {
            if (result.keptWorkbookFor.testFlag(held.held))
                qslHeld.append(KX_STRING::fromGb2312(held.pszText));
        }
        sendOutputLineMessage(KX_STRING::fromGb2312(szWorkbookKept)
                                  .arg(qslHeld.join(KX_STRING::fromGb2312(szHeldSeparator)),
                                       KX_Platform::displayName(QFileInfo(result.qsKeptWorkbook).fileName()),
                                       qsWorkbookShown));
    }
    if (result.workbook == KX_SheetConverter::WorkbookFailed) {
        sendOutputLineMessage(
            KX_STRING::fromGb2312(szWorkbookFailed).arg(qsWorkbookShown, failureText(result.workbookFailure)));
        if (!result.qsWorkbookLeftover.isEmpty()) {
            sendOutputLineMessage(KX_STRING::fromGb2312(szWorkbookLeftover)
                                      .arg(QDir::toNativeSeparators(QDir::cleanPath(result.qsWorkbookLeftover)),
                                           result.workbookLeftoverError.text()));
        }
        return;
    }
    if (result.workbook != KX_SheetConverter::WorkbookWritten)
        return;
    if (result.workbookNotDurable.isError()) {
        sendOutputLineMessage(
            KX_STRING::fromGb2312(szNotDurable).arg(qsWorkbookShown, result.workbookNotDurable.text()));
    }
    // Whoever dropped the list is about to open something: the file that
    // keeps every code as it is.
    if (m_bOwnConsole)
        sendOutputLineMessage(KX_STRING::fromGb2312(szOpenWorkbook).arg(qsWorkbookShown));
}

void codesheet::sendKeptMessage(const QString &qsKept, const QString &qsOutputName)
{
    sendOutputLineMessage(KX_STRING::fromGb2312(szSheetKept)
                              .arg(KX_Platform::displayName(QFileInfo(qsKept).fileName()),
                                   KX_Platform::displayName(qsOutputName)));
}

bool codesheet::wantsWorkbooks(bool bOwnConsole, const QString &qsSetting)
{
    if (qsSetting == QLatin1String("1"))
        return true;
    if (qsSetting == QLatin1String("0"))
        return false;
    return bOwnConsole;
}

void codesheet::setOwnConsole(bool bOwnConsole)
{
    m_bOwnConsole = bOwnConsole;
    m_bWorkbooks = wantsWorkbooks(bOwnConsole, qEnvironmentVariable("CODESHEET_XLSX"));
}

bool codesheet::isListOfRun(const QString &qsOutputName) const
{
    // Where nothing stands at the name yet, nothing can be lost; a link
    // there is an entry of its own.
    const QByteArray qbaIdentity = KX_Platform::fileIdentity(qsOutputName, false);
    return !qbaIdentity.isEmpty() && m_qsetListEntries.contains(qbaIdentity) && !isSheet(qsOutputName);
}
