#include "codesheet.h"

#include "KX_Format.h"
#include "KX_LineSource.h"
#include "KX_Messages.h"
#include "KX_Platform.h"
#include "KX_SheetConverter.h"
#include "KX_WorkbookWriter.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Capacity in characters kept from one warning to the next.
const int iKeptMessageCapacity = 1 << 16;

// Every argument names a file: one that begins with a colon would otherwise
// reach Qt's resource system.
QString listPath(const QString &qsArgument)
{
    return qsArgument.startsWith(QLatin1Char(':')) ? QLatin1String("./") + qsArgument : qsArgument;
}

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
        getArguments().mid(1), {QLatin1String(KX_Format::szSheetPrefix), QLatin1String(KX_Format::szWorkbookPrefix)});
    setOwnConsole(KX_Platform::hasOwnConsole());
    // The workbooks this run writes for its lists: one of them named as an
    // argument too (codesheet * run again) is the run's own output.
    QSet<QByteArray> qsetWorkbooks;
    for (const QString &qsArgument : qAsConst(m_qslLists)) {
        const QString qsWorkbook = QLatin1String(KX_Format::szWorkbookPrefix) + QFileInfo(listPath(qsArgument)).fileName()
            + QLatin1String(KX_Format::szWorkbookSuffix);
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
                        QStringLiteral("Copyright (c) codesheet developers, MIT License"), KX_Messages::description());
        sendOutputLineMessage(KX_Messages::usage());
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
                                  + KX_Messages::summary(tally.iLists, tally.iWritten, tally.iWarned,
                                                         tally.iLists - tally.iWritten));
            sendOutputLineMessage(KX_Messages::sheetFolder(QDir::toNativeSeparators(QDir::currentPath())));
        }
        sendOutputLineMessage(KX_Messages::pressEnter());
        KX_Platform::waitForEnter();
    }
    QCoreApplication::exit(0);
}

codesheet::ListReport codesheet::convertFile(const QString &qsArgument)
{
    const QString qsFilePath = listPath(qsArgument);
    const QString qsName = QFileInfo(qsFilePath).fileName();
    const QString qsOutputName = QLatin1String(KX_Format::szSheetPrefix) + qsName;
    const QString qsWorkbookName =
        QLatin1String(KX_Format::szWorkbookPrefix) + qsName + QLatin1String(KX_Format::szWorkbookSuffix);
    // What the messages show; the files are named by the bytes given. A
    // folder named with a trailing slash, or as . or .., has no name of its
    // own there: it is shown as given.
    const bool bNoName = qsName.isEmpty() || qsName == QLatin1String(".") || qsName == QLatin1String("..");
    const QString qsFileName = KX_Platform::displayName(bNoName ? qsArgument : qsName);

    // Windows would read another file under that name, or none, and no
    // spreadsheet could open its sheet: named as it is, in brackets, where a
    // trailing space shows.
    if (KX_Platform::isTrailingDotOrSpaceEntry(qsFilePath)) {
        sendOutputLineMessage(KX_Messages::trailingDotOrSpace(qsFileName));
        return ListReport{kx_result::Refused, false, false};
    }
    // The workbook of another list of this run: its output, never a list.
    const QByteArray qbaIdentity = KX_Platform::fileIdentity(qsFilePath, false);
    if (!qbaIdentity.isEmpty() && m_qsetRunWorkbooks.contains(qbaIdentity)) {
        sendOutputLineMessage(KX_Messages::runOutput(qsFileName));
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
    // A list may draw millions of warnings, and place markers inside a code
    // stay as they are: each message is joined from pieces cut once, in the
    // buffer of the one before.
    const KX_Messages::LengthWarning lengthWarning(qsFileName);
    QString qsMessage;
    converter.setWarningHandler([&](qint64 iLine, QStringView code) {
        lengthWarning.compose(qsMessage, iLine, code);
        emit sendOutputMessage(qsMessage);
        // A long code's message does not keep its large buffer for the short ones.
        if (qsMessage.capacity() > iKeptMessageCapacity)
            qsMessage = QString();
    });
    // A code too long for one string is printed as it is decoded.
    converter.setLongWarningHandler(
        [this, lengthWarning](qint64 iLine, KX_RowRules::WarningPart part, const QString &qsPiece) {
            if (part == KX_RowRules::WarningPart::Begin)
                emit sendOutputMessage(lengthWarning.beforeCode(iLine));
            else if (part == KX_RowRules::WarningPart::Piece)
                emit sendOutputMessage(qsPiece);
            else
                emit sendOutputMessage(lengthWarning.afterCode(iLine));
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
        sendOutputLineMessage(KX_Messages::emptyFile(qsFileName));
        return;
    case KX_SheetConverter::AlreadyConverted:
        sendOutputLineMessage(KX_Messages::alreadyConverted(qsFileName));
        return;
    case KX_SheetConverter::RunOutput:
        sendOutputLineMessage(KX_Messages::runOutput(qsFileName));
        return;
    case KX_SheetConverter::BeingWritten:
        sendOutputLineMessage(KX_Messages::beingWritten(qsFileName));
        return;
    case KX_SheetConverter::NotText:
        sendOutputLineMessage(KX_Messages::notText(qsFileName, result.content));
        return;
    case KX_SheetConverter::Changed:
        sendOutputLineMessage(KX_Messages::changedWhileRead(qsFileName));
        return;
    case KX_SheetConverter::NotOpened:
    case KX_SheetConverter::WriteFailed:
        // A write was attempted: a blank line, then its outcome.
        emit sendOutputMessage(QStringLiteral("\n"));
        sendOutputLineMessage(KX_Messages::writeFailed(KX_Platform::displayName(qsOutputName), result.failure));
        if (!result.qsKeptSheet.isEmpty())
            sendKeptMessage(result.qsKeptSheet, qsOutputName);
        return;
    case KX_SheetConverter::Written:
        break;
    }
    emit sendOutputMessage(QStringLiteral("\n"));
    emit sendOutputMessage(KX_Messages::success(qsFileName) + QLatin1Char('\n'));
    // The old sheet held a person's work, which stays under another name.
    if (!result.qsKeptSheet.isEmpty())
        sendKeptMessage(result.qsKeptSheet, qsOutputName);
    // The sheet is in place; a power cut might still take its new name.
    if (result.notDurable.isError()) {
        sendOutputLineMessage(KX_Messages::notDurable(KX_Platform::displayName(qsOutputName), result.notDurable));
    }
    const QString qsWorkbookShown = KX_Platform::displayName(qsWorkbookName);
    // The old workbook held what the new one does not: it stays whole
    // under another name, after a failure too where it could not go back.
    if (!result.qsKeptWorkbook.isEmpty()) {
        sendOutputLineMessage(KX_Messages::workbookKept(
            result.keptWorkbookFor, KX_Platform::displayName(QFileInfo(result.qsKeptWorkbook).fileName()),
            qsWorkbookShown));
    }
    if (result.workbook == KX_SheetConverter::WorkbookFailed) {
        sendOutputLineMessage(KX_Messages::workbookFailed(qsWorkbookShown, result.workbookFailure));
        if (!result.qsWorkbookLeftover.isEmpty()) {
            sendOutputLineMessage(KX_Messages::workbookLeftover(
                QDir::toNativeSeparators(QDir::cleanPath(result.qsWorkbookLeftover)), result.workbookLeftoverError));
        }
        return;
    }
    if (result.workbook != KX_SheetConverter::WorkbookWritten)
        return;
    if (result.workbookNotDurable.isError()) {
        sendOutputLineMessage(KX_Messages::notDurable(qsWorkbookShown, result.workbookNotDurable));
    }
    // Whoever dropped the list is about to open something: the file that
    // keeps every code as it is.
    if (m_bOwnConsole)
        sendOutputLineMessage(KX_Messages::openWorkbook(qsWorkbookShown));
}

void codesheet::sendKeptMessage(const QString &qsKept, const QString &qsOutputName)
{
    sendOutputLineMessage(KX_Messages::sheetKept(KX_Platform::displayName(QFileInfo(qsKept).fileName()),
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
