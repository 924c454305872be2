#include "KX_WorkbookWriter.h"

#include "KX_Format.h"
#include "KX_OutputFile_p.h"
#include "KX_Platform.h"
#include "KX_STRING.h"
#include "KX_SystemError.h"
#include "KX_Utf8.h"
#include "KX_WorkbookCheck.h"
#include "KX_XlsxLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>

namespace {

// The file the library writes, in the writer's own folder.
const char szBookName[] = "book.xlsx";
// That folder's name: ASCII, since the library opens its file by a name of
// the ANSI code page on Windows, and the same shape every time, so that a
// later run knows a folder left behind for its own.
const char szFolderPrefix[] = "KXW_~";
const char szFolderSuffix[] = ".tmp";
const int iFolderRandom = 8;
const char acFolderDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";

// A new name for a writer's folder.
QString folderName()
{
    QString qsName = QLatin1String(szFolderPrefix);
    for (int i = 0; i < iFolderRandom; ++i)
        qsName += QLatin1Char(acFolderDigits[QRandomGenerator::global()->bounded(int(sizeof acFolderDigits) - 1)]);
    return qsName + QLatin1String(szFolderSuffix);
}

// Whether a name is one a writer gives its folder.
bool isFolderName(const QString &qsName)
{
    const int iPrefix = int(sizeof szFolderPrefix) - 1;
    const int iSuffix = int(sizeof szFolderSuffix) - 1;
    if (qsName.size() != iPrefix + iFolderRandom + iSuffix || !qsName.startsWith(QLatin1String(szFolderPrefix))
        || !qsName.endsWith(QLatin1String(szFolderSuffix)))
        return false;
    for (int i = iPrefix; i < iPrefix + iFolderRandom; ++i) {
        if (!QLatin1String(acFolderDigits).contains(qsName.at(i)))
            return false;
    }
    return true;
}

// Column widths in the characters of the default font; Excel's widest.
const int iMaxWidth = 255;
const int iUsedWidth = 12;

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Columns a code takes: a character of three or four bytes (CJK, beyond the
// BMP) is as wide as two.
int displayWidth(const char *pBegin, const char *pEnd)
{
    qint64 iWidth = 0;
    for (const char *p = pBegin; p < pEnd && iWidth < iMaxWidth; ++p) {
        const uchar c = uchar(*p);
        if ((c & 0xC0) != 0x80)
            iWidth += c >= 0xE0 ? 2 : 1;
    }
    return int(qMin<qint64>(iWidth, iMaxWidth));
}

// The reason for a library call that failed: the system's, where the call
// set one, else the library's.
KX_Failure libraryError(lxw_error error, int iErrno)
{
    if (iErrno != 0)
        return KX_Failure::fromSystem(KX_SystemError::fromErrno(iErrno));
    return KX_Failure::because(KX_Failure::Library, error);
}

} // namespace

KX_WorkbookWriter::KX_WorkbookWriter(const QString &qsTarget)
    : m_qsTarget(qsTarget)
    , m_qbaHeaderCode(KX_STRING::fromGb2312(KX_Format::szHeaderCode).toUtf8())
    , m_qbaHeaderUsed(KX_STRING::fromGb2312(KX_Format::szHeaderUsed).toUtf8())
{
}

KX_WorkbookWriter::~KX_WorkbookWriter()
{
    discard();
}

QString KX_WorkbookWriter::libraryText(qint64 iError)
{
    return QString::fromLatin1(lxw_strerror(lxw_error(iError)));
}

void KX_WorkbookWriter::fail(const KX_Failure &failure)
{
    if (!m_failure.isFailure())
        m_failure = failure;
    // At once: its temporary files take space the sheet may want.
    discard();
}

bool KX_WorkbookWriter::readOldWorkbook()
{
    // A link is replaced, never written through: what it leads to stays.
    const QFileInfo target(m_qsTarget);
    if (!target.isFile() || target.isSymLink())
        return true;
    QFile old;
    KX_SystemError error;
    if (!KX_Platform::openExistingFile(old, m_qsTarget, QIODevice::ReadOnly, &error)) {
        // Unread, its marks would be lost: it stays as it is.
        fail(KX_Failure::fromSystem(error));
        return false;
    }
    const QFileInfo opened(m_qsTarget);
    m_iOldSize = opened.size();
    m_oldModified = opened.lastModified();
    m_bOldRead = true;
    m_marks.read(old, QString::fromUtf8(m_qbaHeaderCode), QString::fromUtf8(m_qbaHeaderUsed));
    return true;
}

bool KX_WorkbookWriter::oldWorkbookChanged() const
{
    const QFileInfo target(m_qsTarget);
    return target.size() != m_iOldSize || target.lastModified() != m_oldModified;
}

lxw_format *KX_WorkbookWriter::numberFormat(const QString &qsFormat)
{
    if (qsFormat.isEmpty())
        return nullptr;
    lxw_format *&pFormat = m_formats[qsFormat];
    if (!pFormat) {
        pFormat = workbook_add_format(m_pBook);
        if (pFormat)
            format_set_num_format(pFormat, qsFormat.toUtf8().constData());
    }
    return pFormat;
}

bool KX_WorkbookWriter::writeMarks(const KX_WorkbookMarks::MarkRow &marks)
{
    for (const KX_WorkbookMarks::Mark &mark : marks) {
        const lxw_row_t iRow = lxw_row_t(m_iRow);
        const lxw_col_t iColumn = lxw_col_t(mark.iColumn);
        lxw_format *pFormat = numberFormat(mark.qsFormat);
        lxw_error error = LXW_NO_ERROR;
        bool bNumber = false;
        const double dNumber = mark.qsText.toDouble(&bNumber);
        if (mark.type == KX_WorkbookReader::Number && bNumber) {
            error = worksheet_write_number(m_pSheet, iRow, iColumn, dNumber, pFormat);
        } else if (mark.type == KX_WorkbookReader::Boolean) {
            error = worksheet_write_boolean(m_pSheet, iRow, iColumn, mark.qsText == QLatin1String("1"), pFormat);
        } else {
            // Text, and what the writer has no type for as the text shown.
            const QByteArray qbaText = mark.qsText.toUtf8();
            cellText(qbaText.constData(), qbaText.constData() + qbaText.size(), m_qbaCell);
            error = worksheet_write_string(m_pSheet, iRow, iColumn, m_qbaCell.constData(), pFormat);
        }
        if (error != LXW_NO_ERROR) {
            fail(libraryError(error, KX_XlsxLibrary::errnoOf(error)));
            return false;
        }
    }
    return true;
}

bool KX_WorkbookWriter::open()
{
    const KX_SystemError readOnly = KX_OutputFile::readOnlyTarget(m_qsTarget);
    if (readOnly.isError()) {
        fail(KX_Failure::fromSystem(readOnly));
        return false;
    }
    if (!readOldWorkbook())
        return false;
    // The library opens its file by name, following a link planted there;
    // in a folder no one else may add to, no one else can plant one.
    const QDir targetFolder = QFileInfo(m_qsTarget).dir();
    for (int iAttempt = 0;; ++iAttempt) {
        const QString qsFolder = targetFolder.filePath(folderName());
        KX_SystemError error;
        bool bTryAgain = false;
        m_qbaFolderCleanup = KX_Platform::cleanupPath(qsFolder);
        if (KX_Platform::createPrivateFolder(qsFolder, m_qbaFolderCleanup, &error)) {
            // Held while it is in use, so that another run starting now does
            // not take it for a leftover; where that run took it already, in
            // the instant after it was made, the next name is tried.
            m_iFolderHold = KX_Platform::holdFolder(qsFolder, &error);
            if (m_iFolderHold >= 0) {
                m_qsFolder = qsFolder;
                break;
            }
            KX_SystemError ignored;
            (void)KX_Platform::removeFolder(qsFolder, &ignored);
            KX_Platform::removeInterruptCleanup(m_qbaFolderCleanup);
            bTryAgain = true;
        } else {
            const QFileInfo taken(qsFolder);
            bTryAgain = taken.exists() || taken.isSymLink();
        }
        if (iAttempt >= 100 || !bTryAgain) {
            m_qbaFolderCleanup.clear();
            fail(KX_Failure::fromSystem(error));
            return false;
        }
    }
    m_qsFile = QDir(m_qsFolder).filePath(QLatin1String(szBookName));
    // Registered before the library makes it: an interrupt from then on
    // removes it, or finds nothing there yet.
    m_qbaFileCleanup = KX_Platform::cleanupPath(m_qsFile);
    if (!KX_Platform::addInterruptCleanup(m_qbaFileCleanup)) {
        m_qbaFileCleanup.clear();
        fail(KX_Failure::fromSystem(KX_SystemError::fromErrno(ENOBUFS)));
        return false;
    }

    // Row by row through the library's temporary files, which it makes in
    // the system's temporary folder and removes from the folder as it makes
    // them (Unix) or has Windows delete when they close, which ending the
    // process does: memory stays small, and nothing is left behind.
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = nullptr;
    options.use_zip64 = m_bLarge ? LXW_TRUE : LXW_FALSE;
    const QByteArray qbaFile = KX_Platform::libraryFileName(m_qsFile);
    if (qbaFile.isEmpty()) {
        fail(KX_Failure::fromSystem(KX_SystemError::fromErrno(ENOENT)));
        return false;
    }
    m_pBook = KX_XlsxLibrary::newWorkbook(qbaFile.constData(), &options);
    if (!m_pBook) {
        fail(KX_Failure::fromSystem(KX_SystemError::fromErrno(ENOMEM)));
        return false;
    }
    // Text, so that a code typed in later stays as typed too.
    m_pText = workbook_add_format(m_pBook);
    m_pHeader = workbook_add_format(m_pBook);
    if (!m_pText || !m_pHeader) {
        fail(KX_Failure::fromSystem(KX_SystemError::fromErrno(ENOMEM)));
        return false;
    }
    format_set_num_format(m_pText, "@");
    format_set_num_format(m_pHeader, "@");
    format_set_bold(m_pHeader);
    // The author tells a later run that the workbook is one of its own.
    const QByteArray qbaTitle = m_qsTitle.toUtf8();
    const QByteArray qbaAuthor = KX_WorkbookMarks::author().toUtf8();
    const QByteArray qbaComments = QByteArrayLiteral("codesheet " CODESHEET_VERSION);
    lxw_doc_properties properties = {};
    properties.title = const_cast<char *>(qbaTitle.constData());
    properties.author = const_cast<char *>(qbaAuthor.constData());
    properties.comments = const_cast<char *>(qbaComments.constData());
    if (workbook_set_properties(m_pBook, &properties) != LXW_NO_ERROR) {
        fail(KX_Failure::fromSystem(KX_SystemError::fromErrno(ENOMEM)));
        return false;
    }
    return addSheet();
}

bool KX_WorkbookWriter::addSheet()
{
    int iErrno = 0;
    m_pSheet = KX_XlsxLibrary::addWorksheet(m_pBook, &iErrno);
    if (!m_pSheet) {
        fail(libraryError(LXW_ERROR_CREATING_TMPFILE, iErrno));
        return false;
    }
    worksheet_freeze_panes(m_pSheet, 1, 0);
    // The header on every printed page; no green corner on every code of
    // digits, whose "Convert to Number" would drop its leading zeros; 是 and
    // 否 to pick from in the second column, which still takes any text (a
    // note, a name).
    (void)worksheet_repeat_rows(m_pSheet, 0, 0);
    (void)worksheet_ignore_errors(m_pSheet, LXW_IGNORE_NUMBER_STORED_AS_TEXT, "A1:A1048576");
    const char *apszChoices[] = {KX_Format::szUsedYes, KX_Format::szUsedNo, nullptr};
    lxw_data_validation validation = {};
    validation.validate = LXW_VALIDATION_TYPE_LIST;
    validation.value_list = const_cast<char **>(apszChoices);
    validation.show_error = LXW_VALIDATION_OFF;
    (void)worksheet_data_validation_range(m_pSheet, 1, 1, iRowsPerSheet - 1, 1, &validation);
    const lxw_error error = worksheet_write_string(m_pSheet, 0, 0, m_qbaHeaderCode.constData(), m_pHeader);
    const lxw_error errorUsed = worksheet_write_string(m_pSheet, 0, 1, m_qbaHeaderUsed.constData(), m_pHeader);
    if (error != LXW_NO_ERROR || errorUsed != LXW_NO_ERROR) {
        fail(libraryError(error != LXW_NO_ERROR ? error : errorUsed, 0));
        return false;
    }
    if (!writeMarks(m_marks.takeHeader(m_rowsPerSheet.size())))
        return false;
    m_iRow = 1;
    m_iWidest = displayWidth(m_qbaHeaderCode.constData(), m_qbaHeaderCode.constData() + m_qbaHeaderCode.size());
    return true;
}

void KX_WorkbookWriter::finishSheet()
{
    // Wide enough for the widest code and a little margin.
    (void)worksheet_set_column(m_pSheet, 0, 0, qMin(m_iWidest + 2, iMaxWidth), m_pText);
    (void)worksheet_set_column(m_pSheet, 1, 1, iUsedWidth, nullptr);
    (void)worksheet_autofilter(m_pSheet, 0, 0, lxw_row_t(m_iRow - 1), 1);
    m_rowsPerSheet.append(m_iRow);
    m_pSheet = nullptr;
}

void KX_WorkbookWriter::takeCode(qint64 iLine, const char *pBegin, const char *pEnd)
{
    if (!m_pSheet)
        return;
    if (m_iRow == iRowsPerSheet) {
        finishSheet();
        if (!addSheet())
            return;
    }
    const uchar *pBytes = reinterpret_cast<const uchar *>(pBegin);
    const uchar *pBytesEnd = reinterpret_cast<const uchar *>(pEnd);
    if (pEnd - pBegin > iMaxCellLength
        && (!KX_Utf8::hasHighBytes(pBytes, pBytesEnd) || KX_Utf8::utf16Length(pBytes, pBytesEnd) > iMaxCellLength)) {
        // Cut short, a code would look whole in the workbook and be wrong.
        fail(KX_Failure::because(KX_Failure::CodeTooLong, iLine));
        return;
    }
    cellText(pBegin, pEnd, m_qbaCell);
    const lxw_error error = worksheet_write_string(m_pSheet, lxw_row_t(m_iRow), 0, m_qbaCell.constData(), m_pText);
    if (error != LXW_NO_ERROR) {
        fail(libraryError(error, KX_XlsxLibrary::errnoOf(error)));
        return;
    }
    if (const KX_WorkbookMarks::MarkRow *pMarks = m_marks.take(pBegin, pEnd)) {
        if (!writeMarks(*pMarks))
            return;
    }
    ++m_iRow;
    if (m_iWidest < iMaxWidth)
        m_iWidest = qMax(m_iWidest, displayWidth(pBegin, pEnd));
}

void KX_WorkbookWriter::cellText(const char *pBegin, const char *pEnd, QByteArray &qbaCell)
{
    qbaCell.resize(0);
    qbaCell.reserve(int(pEnd - pBegin) + 1);
    // Runs of ordinary bytes are copied whole; only control characters, an
    // underscore and the lead byte of U+FFFE/U+FFFF need a look.
    const char *pRun = pBegin;
    for (const char *p = pBegin; p < pEnd; ++p) {
        const uchar c = uchar(*p);
        if ((c >= 0x20 && c != '_' && c != 0xEF) || c == '\t')
            continue;
        qbaCell.append(pRun, int(p - pRun));
        pRun = p + 1;
        if (c < 0x20) {
            static const char acHex[] = "0123456789ABCDEF";
            const char acEscape[] = {'_', 'x', '0', '0', acHex[c >> 4], acHex[c & 0xF], '_'};
            qbaCell.append(acEscape, int(sizeof acEscape));
        } else if (c == '_' && pEnd - p >= 7 && p[1] == 'x' && isHex(p[2]) && isHex(p[3]) && isHex(p[4])
                   && isHex(p[5]) && p[6] == '_') {
            qbaCell.append("_x005F_", 7);
        } else if (c == 0xEF && pEnd - p >= 3 && uchar(p[1]) == 0xBF && (uchar(p[2]) == 0xBE || uchar(p[2]) == 0xBF)) {
            qbaCell.append(uchar(p[2]) == 0xBE ? "_xFFFE_" : "_xFFFF_", 7);
            p += 2;
            pRun = p + 1;
        } else {
            qbaCell.append(char(c));
        }
    }
    qbaCell.append(pRun, int(pEnd - pRun));
}

bool KX_WorkbookWriter::commit()
{
    if (!m_pSheet)
        return false;
    finishSheet();
    // Its failures reach the user as the program's warning, with the
    // system's reason.
    int iErrno = 0;
    const lxw_error error = KX_XlsxLibrary::closeWorkbook(m_pBook, &iErrno);
    m_pBook = nullptr;
    if (error != LXW_NO_ERROR) {
        fail(libraryError(error, iErrno));
        return false;
    }
    QFile book;
    KX_SystemError systemError;
    if (!KX_Platform::openExistingFile(book, m_qsFile, QIODevice::ReadWrite, &systemError)) {
        fail(KX_Failure::fromSystem(systemError));
        return false;
    }
    // Closed before anything else: on Windows an open file cannot be
    // removed, and a failure removes it.
    const bool bWhole = KX_WorkbookCheck::isWhole(book, m_rowsPerSheet);
    const bool bSynced = bWhole && KX_Platform::syncFile(book, &systemError);
    book.close();
    if (!bWhole) {
        fail(KX_Failure::because(KX_Failure::Incomplete));
        return false;
    }
    if (!bSynced) {
        fail(KX_Failure::fromSystem(systemError));
        return false;
    }
    const QFileInfo target(m_qsTarget);
    if (target.isFile() && !target.isSymLink()) {
        (void)QFile::setPermissions(m_qsFile, target.permissions());
        KX_Platform::copyFileAttributes(m_qsTarget, m_qsFile);
    }
    // What the old workbook holds that the new one does not hold the same
    // way is kept, now that the new one is whole and on disk. A workbook
    // that appeared or changed since it was read is kept as it is now.
    KX_WorkbookMarks::HeldFlags held;
    if (target.isFile() && !target.isSymLink() && KX_Platform::linkCount(m_qsTarget) <= 1) {
        held = m_bOldRead ? m_marks.held() : KX_WorkbookMarks::Changed;
        if (m_bOldRead && oldWorkbookChanged())
            held |= KX_WorkbookMarks::Changed;
    }
    if (held != KX_WorkbookMarks::Nothing) {
        if (!KX_OutputFile::keepAside(m_qsTarget, QStringLiteral(".xlsx"), &m_qsKept, &systemError)) {
            fail(KX_Failure::fromSystem(systemError));
            return false;
        }
        m_keptFor = held;
    }
    if (!KX_OutputFile::putInPlace(m_qsFile, m_qsTarget, &systemError, &m_notDurable)) {
        if (!m_qsKept.isEmpty() && KX_OutputFile::takeBack(m_qsTarget, m_qsKept))
            m_qsKept.clear();
        fail(KX_Failure::fromSystem(systemError));
        return false;
    }
    KX_Platform::inheritPermissions(m_qsTarget);
    KX_Platform::removeInterruptCleanup(m_qbaFileCleanup);
    m_qbaFileCleanup.clear();
    discard();
    return true;
}

void KX_WorkbookWriter::closeLibrary()
{
    if (!m_pBook)
        return;
    KX_XlsxLibrary::freeWorkbook(m_pBook);
    m_pBook = nullptr;
    m_pSheet = nullptr;
}

void KX_WorkbookWriter::discard()
{
    closeLibrary();
    m_pSheet = nullptr;
    KX_SystemError error;
    bool bRemoved = true;
    if (!m_qbaFileCleanup.isEmpty()) {
        // Another program may hold the new file a moment longer than the
        // rename waited (Windows): the removal waits for it the same way.
        const QFileInfo file(m_qsFile);
        if (file.exists() || file.isSymLink())
            bRemoved = KX_Platform::removeFile(m_qsFile, &error);
        KX_Platform::removeInterruptCleanup(m_qbaFileCleanup);
        m_qbaFileCleanup.clear();
    }
    KX_Platform::releaseFolder(m_iFolderHold);
    m_iFolderHold = -1;
    if (!m_qbaFolderCleanup.isEmpty()) {
        if (bRemoved)
            bRemoved = KX_Platform::removeFolder(m_qsFolder, &error);
        // Left for a later run to remove, once nobody holds it; the caller
        // says where it is.
        if (!bRemoved && m_qsLeftover.isEmpty()) {
            m_qsLeftover = m_qsFolder;
            m_leftoverError = error;
        }
        KX_Platform::removeInterruptCleanup(m_qbaFolderCleanup);
        m_qbaFolderCleanup.clear();
    }
}

void KX_WorkbookWriter::removeLeftovers(const QString &qsFolder)
{
    const QDir folder(qsFolder);
    const QStringList qslFolders = folder.entryList(
        {QLatin1String(szFolderPrefix) + QLatin1Char('*') + QLatin1String(szFolderSuffix)},
        QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString &qsName : qslFolders) {
        if (isFolderName(qsName))
            (void)KX_Platform::removeLeftoverFolder(folder.filePath(qsName), {QLatin1String(szBookName)});
    }
}
