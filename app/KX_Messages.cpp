/*
 * Builds the texts shown to the user from GB2312 byte templates, decoding a template when a
 * message is asked for and setting file names, reasons and counts at its place markers. The plain
 * message functions keep no state and return their string without a final line end, which is left
 * to the caller. A failure is first turned into a reason, and that reason then goes into the
 * message about the sheet or workbook. The warning about unequal code lengths takes another road:
 * its object is built for one file name, keeps the decoded template in pieces, and joins them for
 * each line without decoding or searching again. Its messages do end in a line feed.
 */
#include "KX_Messages.h"

#include "KX_Format.h"
#include "KX_STRING.h"
#include "KX_WorkbookWriter.h"

#include <QDir>
#include <QVarLengthArray>

#include <cstring>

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
    // The result is still GB2312 bytes, which notText() decodes before setting them into its own
    // template. Without a default label, a compiler that checks enum switches can point out a
    // Content value added later and not handled here.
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
    // Text shares the wording of Binary, so the function has a string to return for every value
    // and never yields null.
    case KX_LineSource::Text:
    case KX_LineSource::Binary:
        break;
    }
    return szBinary;
}

// Gives the bare reason, without file name or severity, for the caller to set into its own
// message. The meaning of iDetail depends on the reason: a code of the workbook library for
// Library, a line number for CodeTooLong.
QString failureTextOf(const KX_Failure &failure)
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
        // The folder is looked up when the message is made and is not carried in the failure.
        return KX_STRING::fromGb2312(szIncomplete).arg(QDir::toNativeSeparators(QDir::tempPath()));
    }
    // Reached for None, where there is no reason to tell; a message built on it ends right after
    // its "reason=" part.
    return QString();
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
    // workbookKept() walks the table from top to bottom, so the place of an entry, not the value
    // of its flag, decides where its phrase stands in the message. A flag without an entry here
    // adds no phrase.
    KX_WorkbookMarks::Held held;
    // GB2312 bytes like the other templates, decoded only when the entry's flag is set.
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

// A line number's digits in acBuffer, with no string of its own: a list may
// draw millions of warnings.
QStringView decimal(qint64 iValue, QChar (&acBuffer)[24])
{
    // The digits are written backwards from the end of the buffer, lowest first: 305 stores 5,
    // then 0, then 3, and the view returned starts at the 3. The longest qint64 takes 19 digits
    // and a sign, 20 characters in all, so 24 are enough. The view points into the caller's buffer
    // and holds only as long as that buffer lives and is not written again.
    QChar *p = acBuffer + 24;
    // Negating in unsigned arithmetic also works for the lowest qint64, whose positive counterpart
    // does not fit in a qint64.
    quint64 iRest = iValue < 0 ? 0 - quint64(iValue) : quint64(iValue);
    // The body runs before the test, so that 0 gives "0" and not an empty view.
    do {
        *--p = QChar(char16_t(u'0' + iRest % 10));
        iRest /= 10;
    } while (iRest != 0);
    if (iValue < 0)
        *--p = QLatin1Char('-');
    return QStringView(p, acBuffer + 24);
}

// Keeps no decoded copy of its own, which is fine for messages that come once per list.
// LengthWarning calls it in its constructor instead of for each line.
QString text(const char *pszGb2312)
{
    return KX_STRING::fromGb2312(pszGb2312);
}

} // namespace

QString KX_Messages::emptyFile(const QString &qsName)
{
    return text(szEmptyFile).arg(qsName);
}

QString KX_Messages::alreadyConverted(const QString &qsName)
{
    return text(szConverted).arg(qsName);
}

QString KX_Messages::changedWhileRead(const QString &qsName)
{
    return text(szChangedWhileRead).arg(qsName);
}

QString KX_Messages::runOutput(const QString &qsName)
{
    return text(szRunOutput).arg(qsName);
}

QString KX_Messages::beingWritten(const QString &qsName)
{
    return text(szBeingWritten).arg(qsName);
}

QString KX_Messages::trailingDotOrSpace(const QString &qsName)
{
    // The template puts the name in square brackets, which makes a space at its end visible.
    return text(szTrailingDotOrSpace).arg(qsName);
}

QString KX_Messages::notText(const QString &qsName, KX_LineSource::Content content)
{
    // The marker numbers, not their order in the text, decide what goes where: the template shows
    // %2, the kind of content, before %1, the name. Both values go in with one arg() call for the
    // reason given at writeFailed().
    return text(szNotText).arg(qsName, text(contentText(content)));
}

QString KX_Messages::writeFailed(const QString &qsFile, const KX_Failure &failure)
{
    // One arg() call with both values replaces the markers in a single pass, so text that was put
    // in is not searched again. With chained calls, a file named "a%2.txt" would have the reason
    // set into its name. The same holds for the other messages that take several strings.
    return text(szWriteFailed).arg(qsFile, failureText(failure));
}

QString KX_Messages::success(const QString &qsName)
{
    // Joined by hand, so a percent sign in the name means nothing here. The prefix comes from
    // KX_Format, whereas the usage text spells out the sheet and workbook prefixes in its own
    // bytes and has to be changed along with them.
    return text(szSuccess) + qsName + QLatin1String(" -> ") + QLatin1String(KX_Format::szSheetPrefix) + qsName;
}

QString KX_Messages::notDurable(const QString &qsFile, const KX_SystemError &error)
{
    return text(szNotDurable).arg(qsFile, error.text());
}

QString KX_Messages::sheetKept(const QString &qsKept, const QString &qsFile)
{
    return text(szSheetKept).arg(qsKept, qsFile);
}

QString KX_Messages::workbookKept(KX_WorkbookMarks::HeldFlags held, const QString &qsKept, const QString &qsBook)
{
    // The phrases are gathered first so that the separator stands only between them: with
    // LostMarks and Formulas set, the parentheses hold two phrases and one separator. With no flag
    // set they would stay empty.
    QStringList qslHeld;
    for (const auto &entry : aHeldTexts) {
        if (held.testFlag(entry.held))
            qslHeld.append(text(entry.pszText));
    }
    return text(szWorkbookKept).arg(qslHeld.join(text(szHeldSeparator)), qsKept, qsBook);
}

QString KX_Messages::workbookFailed(const QString &qsBook, const KX_Failure &failure)
{
    return text(szWorkbookFailed).arg(qsBook, failureText(failure));
}

QString KX_Messages::workbookLeftover(const QString &qsFolder, const KX_SystemError &error)
{
    return text(szWorkbookLeftover).arg(qsFolder, error.text());
}

QString KX_Messages::openWorkbook(const QString &qsBook)
{
    return text(szOpenWorkbook).arg(qsBook);
}

// The text presents iWarned as a part of iWritten, and iFailed as the rest: 5 lists may be 4
// written, 1 of them with a warning, and 1 failed. Nothing here checks that the numbers add up.
QString KX_Messages::summary(int iLists, int iWritten, int iWarned, int iFailed)
{
    // Chained calls do here, since the numbers put in bring no new place markers. Each call fills
    // the lowest marker left, so the arguments must stay in the order %1 to %4.
    return text(szSummary).arg(iLists).arg(iWritten).arg(iWarned).arg(iFailed);
}

QString KX_Messages::sheetFolder(const QString &qsFolder)
{
    return text(szSheetFolder).arg(qsFolder);
}

QString KX_Messages::pressEnter()
{
    return text(szPressEnter);
}

QString KX_Messages::description()
{
    return text(szDescription);
}

// The text has line feeds between its lines but none after the last. Where a digit follows a hex
// escape, as in "1.txt", the literal is closed and opened again, because the escape would
// otherwise take the digit in as part of its own number.
QString KX_Messages::usage()
{
    return text(szUsage);
}

// Both writeFailed() and workbookFailed() go through here, so a sheet and a workbook that fail for
// the same reason give it in the same words.
QString KX_Messages::failureText(const KX_Failure &failure)
{
    return failureTextOf(failure);
}

KX_Messages::LengthWarning::LengthWarning(const QString &qsFileName)
    : m_qsFileName(qsFileName)
{
    // %1 the line, %2 the code, %3 the file, wherever each stands.
    const QString qsTemplate = text(szLengthWarning) + QLatin1Char('\n');
    // iFrom is where the literal text not yet stored begins. The first marker stands at index 5,
    // so characters 0 to 4 become a literal piece and iFrom moves to 7. The loop stops one short
    // of the end because it looks at the character after each percent sign.
    int iFrom = 0;
    for (int i = 0; i + 1 < qsTemplate.size(); ++i) {
        if (qsTemplate.at(i) != QLatin1Char('%'))
            continue;
        const QChar cDigit = qsTemplate.at(i + 1);
        // Only one digit is looked at, so "%10" would count as %1 followed by a 0. Text stands for
        // "no marker" here.
        const Slot slot = cDigit == QLatin1Char('1') ? Line
            : cDigit == QLatin1Char('2')             ? Code
            : cDigit == QLatin1Char('3')             ? File
                                                     : Text;
        // The percent sign stays in the literal text, as iFrom has not moved.
        if (slot == Text)
            continue;
        // Each marker adds two pieces, the literal before it, even if empty, and its slot. The
        // present template gives seven: text, line, text, code, text, file, and the closing line
        // feed.
        m_pieces.append({Text, qsTemplate.mid(iFrom, i - iFrom)});
        m_pieces.append({slot, QString()});
        iFrom = i + 2;
        ++i;
    }
    m_pieces.append({Text, qsTemplate.mid(iFrom)});
    // With the present template this stops at 3. Were there no code marker, m_iCode would equal
    // the number of pieces, and beforeCode() would give the whole message.
    while (m_iCode < m_pieces.size() && m_pieces.at(m_iCode).slot != Code)
        ++m_iCode;
}

// Joins the pieces from iFrom up to but not including iTo. The views collected first point into
// the pieces, the digits, the code and the file name, and are copied only at the end, so code must
// not view qsOut's own characters, which are overwritten.
void KX_Messages::LengthWarning::join(QString &qsOut, qint64 iLine, QStringView code, int iFrom, int iTo) const
{
    QChar acDigits[24];
    // Room for eight views without a heap allocation, one more than the whole message needs.
    QVarLengthArray<QStringView, 8> views;
    for (int i = iFrom; i < iTo; ++i) {
        const Piece &piece = m_pieces.at(i);
        switch (piece.slot) {
        case Text:
            views.append(piece.qsText);
            break;
        case Line:
            views.append(decimal(iLine, acDigits));
            break;
        case Code:
            views.append(code);
            break;
        case File:
            views.append(m_qsFileName);
            break;
        }
    }
    // Adding up the sizes first lets the string be sized once. The sum must fit in an int, which
    // is why a very long code goes out between beforeCode() and afterCode() instead.
    qsizetype iSize = 0;
    for (const QStringView view : views)
        iSize += view.size();
    // What qsOut held before does not matter, since every character is written below. A caller
    // that passes the same string again reuses its buffer where the size allows.
    if (qsOut.size() != iSize)
        qsOut.resize(int(iSize));
    // Taken after the resize, which may move the characters. data() also detaches a shared string,
    // so copies made of an earlier message keep their text.
    QChar *pOut = qsOut.data();
    for (const QStringView view : views) {
        memcpy(pOut, view.data(), size_t(view.size()) * sizeof(QChar));
        pOut += view.size();
    }
}

void KX_Messages::LengthWarning::compose(QString &qsOut, qint64 iLine, QStringView code) const
{
    join(qsOut, iLine, code, 0, m_pieces.size());
}

QString KX_Messages::LengthWarning::beforeCode(qint64 iLine) const
{
    QString qsOut;
    // The range ends before the code's piece, so the empty view is not used. The result is pieces
    // 0 to 2, up to the opening bracket.
    join(qsOut, iLine, QStringView(), 0, m_iCode);
    return qsOut;
}

QString KX_Messages::LengthWarning::afterCode(qint64 iLine) const
{
    QString qsOut;
    // Pieces 4 to 6, from the closing bracket to the line feed, so that beforeCode(), the code and
    // afterCode() together equal what compose() gives. qMin keeps the start within the list when
    // the template has no code marker, and the result is then empty.
    join(qsOut, iLine, QStringView(), qMin(m_iCode + 1, m_pieces.size()), m_pieces.size());
    return qsOut;
}
