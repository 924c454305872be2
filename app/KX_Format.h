#ifndef KX_FORMAT_H
#define KX_FORMAT_H

// What a run writes, in one place: the names of its files, the sheet's
// header and line ends, the workbook's mark, and the piece size of the
// road from a list to its files.
namespace KX_Format {

// The sheet "KX_" + the list's name, the workbook "KXW_" + the list's name
// + ".xlsx". No sheet's name starts like a workbook's, so a workbook never
// takes another list's sheet's place.
constexpr char szSheetPrefix[] = "KX_";
constexpr char szWorkbookPrefix[] = "KXW_";
constexpr char szWorkbookSuffix[] = ".xlsx";

// The header's two cells, GB2312 so that the sources stay ASCII:
// "认证码" (the code) and "是否已使用" (whether it has been used).
constexpr char szHeaderCode[] = "\xc8\xcf\xd6\xa4\xc2\xeb";
constexpr char szHeaderUsed[] = "\xca\xc7\xb7\xf1\xd2\xd1\xca\xb9\xd3\xc3";
// The choices the workbook offers in the second column, UTF-8: "是", "否".
constexpr char szUsedYes[] = "\xe6\x98\xaf";
constexpr char szUsedNo[] = "\xe5\x90\xa6";

// Every line of a sheet ends so, as spreadsheets on Windows write them.
constexpr char szLineEnd[] = "\r\n";
constexpr int iLineEndSize = 2;

// Bytes read, checked and written at a time.
constexpr int iChunkSize = 1 << 20;

} // namespace KX_Format

#endif // KX_FORMAT_H
