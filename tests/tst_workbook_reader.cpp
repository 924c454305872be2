/*
 * Each test puts a workbook together as a map from part name to XML text, has it zipped by a child
 * process, and reads the bytes back through a QBuffer. The calls on a reader follow one order:
 * open(), then loadSharedStrings(), then readSheet(), whose handler resolves shared strings cell
 * by cell. What comes out is flattened into lines of text, so that a whole sheet is compared at
 * once and a mismatch shows as a readable line. The tests share no reader or buffer, only the
 * helpers and constants in the unnamed namespace. The last test needs no zip and feeds the element
 * filter directly.
 */
#include "KX_WorkbookReader.h"
#include "KX_XmlElementFilter.h"
#include "support/process_runner.h"
#include "support/test_files.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

// The workbook reader against workbooks whose parts are written out here and
// zipped by Python's zipfile, which shares no code with minizip: each way
// spreadsheets store a cell, and zips and parts that are damaged or made to
// do harm.
class tst_WorkbookReader : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this slot before the others, and a skip here skips them all.
    void initTestCase();
    // Qt Test finds a test's rows by the name with "_data" after it, so the two slots of a pair
    // must be renamed together.
    void cells_data();
    void cells();
    void sheetsAndProperties();
    void styles();
    void unreadable_data();
    void unreadable();
    void sharedStringBeyondTheTable();
    void longestCell();
    void plainRowsLeftOut_data();
    void plainRowsLeftOut();
    void sharedStringsAskedFor_data();
    void sharedStringsAskedFor();
    void filterInAnyPieces_data();
    void filterInAnyPieces();
};

namespace {

// The relations URI serves twice: as the namespace behind the r: prefix in the workbook part, and
// as the beginning of each relationship type that points to a sheet, the shared strings or the
// styles.
const char szMain[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char szRelations[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Styles 0 and 1 show what the program writes itself (a number format,
// bold); 2 to 5 are decorated. Fonts 0 plain, 1 bold, 2 red, 3 italic;
// fills 0 none, 1 gray125, 2 solid; borders 0 none, 1 thin.
const char szStyles[] =
    "<numFmts><numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd\"/><numFmt numFmtId=\"165\" formatCode=\"General\"/>"
    "</numFmts>"
    "<fonts><font><sz val=\"11\"/><color theme=\"1\"/></font><font><b/><color rgb=\"FF000000\"/></font>"
    "<font><color rgb=\"FFFF0000\"/></font><font><i val=\"1\"/></font></fonts>"
    "<fills><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill>"
    "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFFFFF00\"/></patternFill></fill></fills>"
    "<borders><border><left/><right/></border><border><left style=\"thin\"/></border></borders>"
    "<cellXfs><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
    "<xf numFmtId=\"49\" fontId=\"1\" fillId=\"1\" borderId=\"0\"/>"
    "<xf numFmtId=\"164\" fontId=\"2\" fillId=\"0\" borderId=\"0\"/>"
    "<xf numFmtId=\"14\" fontId=\"3\" fillId=\"0\" borderId=\"0\"/>"
    "<xf numFmtId=\"165\" fontId=\"0\" fillId=\"2\" borderId=\"0\"/>"
    "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"1\"/></cellXfs>";

// A workbook's parts, sheets given by their sheetData's content.
QJsonObject workbookParts(const QStringList &qslSheets, const QString &qsSharedStrings = QString(),
                          const QString &qsStyles = QString())
{
    // The sheets, shared strings and styles are pasted in as XML, not as text, so a caller escapes
    // what needs it and can also hand over broken markup on purpose. Sheet i of the list becomes
    // sheet i+1 in names, ids and part names.
    QJsonObject parts;
    parts.insert(QStringLiteral("_rels/.rels"),
                 QStringLiteral("<?xml version=\"1.0\"?><Relationships "
                                "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                "<Relationship Id=\"rId1\" Type=\"%1/officeDocument\" Target=\"xl/workbook.xml\"/>"
                                "<Relationship Id=\"rId2\" "
                                "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
                                "core-properties\" Target=\"docProps/core.xml\"/></Relationships>")
                     .arg(QLatin1String(szRelations)));
    // The creator written here is what sheetsAndProperties() expects back.
    parts.insert(QStringLiteral("docProps/core.xml"),
                 QStringLiteral("<?xml version=\"1.0\"?><cp:coreProperties "
                                "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
                                "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:creator>someone</dc:creator>"
                                "</cp:coreProperties>"));
    QString qsSheets;
    QString qsRelations;
    for (int i = 0; i < qslSheets.size(); ++i) {
        qsSheets += QStringLiteral("<sheet name=\"S%1\" sheetId=\"%1\" r:id=\"rId%1\"/>").arg(i + 1);
        // The first by a path from the root, as some writers give it.
        qsRelations += QStringLiteral("<Relationship Id=\"rId%1\" Type=\"%2/worksheet\" Target=\"%3\"/>")
                           .arg(i + 1)
                           .arg(QLatin1String(szRelations))
                           .arg(i == 0 ? QStringLiteral("/xl/worksheets/sheet1.xml")
                                       : QStringLiteral("worksheets/sheet%1.xml").arg(i + 1));
        // Both values go into one arg() call, which fills the places in a single pass. With two
        // calls, a percent sign and digit inside the sheet's own content could be taken for a
        // place to fill.
        parts.insert(QStringLiteral("xl/worksheets/sheet%1.xml").arg(i + 1),
                     QStringLiteral("<?xml version=\"1.0\"?><worksheet xmlns=\"%1\"><sheetData>%2</sheetData></worksheet>")
                         .arg(QLatin1String(szMain), qslSheets.at(i)));
    }
    // Null and empty differ here: a null string leaves out the part and its relationship, while an
    // empty one that is not null still writes a table without items.
    if (!qsSharedStrings.isNull()) {
        qsRelations += QStringLiteral("<Relationship Id=\"rIdS\" Type=\"%1/sharedStrings\" Target=\"sharedStrings.xml\"/>")
                           .arg(QLatin1String(szRelations));
        parts.insert(QStringLiteral("xl/sharedStrings.xml"),
                     QStringLiteral("<?xml version=\"1.0\"?><sst xmlns=\"%1\">%2</sst>")
                         .arg(QLatin1String(szMain), qsSharedStrings));
    }
    if (!qsStyles.isNull()) {
        qsRelations += QStringLiteral("<Relationship Id=\"rIdT\" Type=\"%1/styles\" Target=\"styles.xml\"/>")
                           .arg(QLatin1String(szRelations));
        parts.insert(QStringLiteral("xl/styles.xml"),
                     QStringLiteral("<?xml version=\"1.0\"?><styleSheet xmlns=\"%1\">%2</styleSheet>")
                         .arg(QLatin1String(szMain), qsStyles));
    }
    // The workbook part comes after the loop because it needs the gathered sheet elements. The
    // defined name is one that spreadsheets keep for a sheet's filter; sheetsAndProperties()
    // checks that the reader does not report it.
    parts.insert(QStringLiteral("xl/workbook.xml"),
                 QStringLiteral("<?xml version=\"1.0\"?><workbook xmlns=\"%1\" xmlns:r=\"%2\"><sheets>%3</sheets>"
                                "<definedNames><definedName name=\"_xlnm._FilterDatabase\">S1!A1</definedName>"
                                "</definedNames></workbook>")
                     .arg(QLatin1String(szMain), QLatin1String(szRelations), qsSheets));
    parts.insert(QStringLiteral("xl/_rels/workbook.xml.rels"),
                 QStringLiteral("<?xml version=\"1.0\"?><Relationships "
                                "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">%1"
                                "</Relationships>")
                     .arg(qsRelations));
    return parts;
}

// The zip Python's zipfile makes of the parts, deflated.
QByteArray zipOf(const QJsonObject &parts, QString *pqsError)
{
    // The parts in a file: a large worksheet is beyond what a command line
    // takes.
    QTemporaryFile partsFile;
    // The file needs its flush because Python opens it by name while this object still holds it,
    // and bytes left in the buffer would be missing there. It is deleted when partsFile goes out
    // of scope, which is after runProgram() has come back.
    if (!partsFile.open() || partsFile.write(QJsonDocument(parts).toJson(QJsonDocument::Compact)) < 0 || !partsFile.flush()) {
        *pqsError = partsFile.errorString();
        return QByteArray();
    }
    // The zip is built in memory and written in the last statement, so an exception before that
    // leaves standard output empty. Writing to stdout.buffer keeps the bytes as they are; the text
    // layer would encode them and could change line ends. The parts are encoded as UTF-8, which
    // XML assumes where a declaration names no encoding.
    const QString qsProgram = QStringLiteral(
        "import io, json, sys, zipfile\n"
        "parts = json.load(open(sys.argv[1], encoding='utf-8'))\n"
        "out = io.BytesIO()\n"
        "with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    for name, text in parts.items():\n"
        "        z.writestr(name, text.encode('utf-8'))\n"
        "sys.stdout.buffer.write(out.getvalue())\n");
    const Run python = runProgram(pythonProgram(), QString(),
                                  {QStringLiteral("-c"), qsProgram, partsFile.fileName()});
    // Callers tell failure by an empty result or, where they do not look, by open() failing on it;
    // the error text is there for the message.
    if (python.iExitCode != 0)
        *pqsError = failureText(python);
    return python.qbaOut;
}

// Every cell of every worksheet: "sheet row column type text" a line.
QStringList cellLines(KX_WorkbookReader &reader, QString *pqsError)
{
    // The reader must be open already. A null list asks for the whole table of shared strings. On
    // any failure the lines gathered so far are dropped and the reason goes to pqsError, so a
    // partial result cannot pass for a complete one.
    QStringList qslLines;
    if (!reader.loadSharedStrings(nullptr)) {
        *pqsError = reader.error();
        return {};
    }
    for (int iSheet = 0; iSheet < reader.sheetCount(); ++iSheet) {
        // Sheets of other kinds are passed over but keep their index, so the first number of a
        // line is the position in the workbook and not a count of worksheets.
        if (!reader.isWorksheet(iSheet))
            continue;
        // The row comes by a reference that is not const because resolve() puts the shared
        // string's text into the cell itself. A cell that does not resolve ends the handler before
        // its line is added.
        const bool bRead = reader.readSheet(iSheet, [&](int iRow, KX_WorkbookReader::Row &row) {
            for (KX_WorkbookReader::Cell &cell : row) {
                if (!reader.resolve(cell))
                    return false;
                // Rows and columns count from 0, so B1 holding text "x" on the first sheet gives
                // "0 0 1 1 x". The types seen in the expected lines are 0 for no value, 1 text, 2
                // number, 3 boolean, 4 error and 5 date. A formula cell gets " =" after its text.
                qslLines.append(QStringLiteral("%1 %2 %3 %4 %5%6")
                                    .arg(iSheet)
                                    .arg(iRow)
                                    .arg(cell.iColumn)
                                    .arg(int(cell.type))
                                    .arg(cell.qsText, cell.bFormula ? QStringLiteral(" =") : QString()));
            }
            return true;
        });
        if (!bRead) {
            *pqsError = reader.error();
            return {};
        }
    }
    return qslLines;
}

// The rows of the first worksheet as the handler gets them, a line each:
// "row: column type text, ...", their shared strings resolved.
QStringList rowLines(QByteArray &qbaZip, bool bPlainRowsLeftOut, QString *pqsError)
{
    // Each call has a buffer and reader of its own, so reading the same zip twice, with and
    // without rows left out, carries nothing from one pass to the other. The array is taken by
    // reference since QBuffer works on the caller's bytes.
    QBuffer buffer(&qbaZip);
    buffer.open(QIODevice::ReadOnly);
    KX_WorkbookReader reader(buffer);
    QStringList qslLines;
    // The && chain keeps the order of calls and stops at the first failure, whose text is then
    // still in reader.error(). Unlike cellLines(), the lines gathered before a failure are
    // returned, so callers look at pqsError first.
    const bool bRead = reader.open() && reader.loadSharedStrings(nullptr)
        && reader.readSheet(
            0,
            [&](int iRow, KX_WorkbookReader::Row &row) {
                QString qsLine = QString::number(iRow) + QLatin1Char(':');
                for (KX_WorkbookReader::Cell &cell : row) {
                    if (!reader.resolve(cell))
                        return false;
                    // The style index is part of the line so that a test can tell from the text
                    // alone whether a row was plain. Each cell ends in a comma, which lets a
                    // pattern tell one cell from several.
                    qsLine += QStringLiteral(" %1 %2 %3%4 s%5,")
                                  .arg(cell.iColumn)
                                  .arg(int(cell.type))
                                  .arg(cell.qsText, cell.bFormula ? QStringLiteral(" =") : QString())
                                  .arg(cell.iStyle);
                }
                qslLines.append(qsLine);
                return true;
            },
            nullptr, bPlainRowsLeftOut);
    if (!bRead)
        *pqsError = reader.error();
    return qslLines;
}

// Patches the 16- or 32-bit value at each offset where qbaSignature
// starts a header, iField bytes in.
void patchHeaders(QByteArray &qbaZip, const QByteArray &qbaSignature, int iField, quint32 iValue, int iSize)
{
    // The signature is looked for in the raw bytes, so every part's header is reached. Values are
    // written lowest byte first, as zip stores them: 1 in two bytes becomes 01 00. The length of
    // the zip stays the same, so the offsets it holds still fit.
    for (int i = qbaZip.indexOf(qbaSignature); i >= 0; i = qbaZip.indexOf(qbaSignature, i + 1)) {
        for (int b = 0; b < iSize; ++b)
            qbaZip[i + iField + b] = char((iValue >> (8 * b)) & 0xFF);
    }
}

} // namespace

void tst_WorkbookReader::initTestCase()
{
    // A workbook with one empty sheet is zipped as a trial. If that yields nothing, Python is
    // taken to be unusable and the tests are skipped instead of failing one by one.
    QString qsError;
    if (zipOf(workbookParts({QString()}), &qsError).isEmpty())
        QSKIP(qPrintable(QStringLiteral("Python cannot make zips here: ") + qsError));
}

void tst_WorkbookReader::cells_data()
{
    // The values streamed into a row must follow the order of these columns. A null QString for
    // the shared strings makes a workbook without that part.
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("sharedStrings");
    // "row column type text" on the only worksheet, type as
    // KX_WorkbookReader::CellType.
    QTest::addColumn<QStringList>("expected");

    // B1 refers to item 1, whose runs "AB" and " C " join to "AB C " with the blank at the end
    // kept. The reading aid after the runs also holds a text element, which must not be joined on.
    QTest::newRow("shared strings, rich text joined, phonetic runs left out")
        << "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>"
        << "<si><t>码</t></si><si><r><rPr><b/></rPr><t>AB</t></r><r><t xml:space=\"preserve\"> C </t></r>"
           "<rPh sb=\"0\" eb=\"1\"><t>ふりがな</t></rPh></si>"
        << QStringList{"0 0 1 码", "0 1 1 AB C "};
    // B2 is not in the XML, so no cell is reported for it and the columns go from 0 to 2. The
    // formula cell gives its stored result, not the formula.
    QTest::newRow("inline strings and a formula's text")
        << "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>inline</t></is></c>"
           "<c r=\"C2\" t=\"str\"><f>A2&amp;\"\"</f><v>inline</v></c></row>"
        << QString() << QStringList{"1 0 1 inline", "1 2 1 inline ="};
    // Values keep the spelling they have in the file: -1.5E-3 is not turned into -0.0015, and the
    // date stays text. A cell without a type and one of type n are both numbers.
    QTest::newRow("numbers, booleans, errors, dates as stored")
        << "<row r=\"1\"><c r=\"A1\"><v>42</v></c><c r=\"B1\" t=\"n\"><v>-1.5E-3</v></c><c r=\"C1\" t=\"b\"><v>1</v></c>"
           "<c r=\"D1\" t=\"b\"><v>0</v></c><c r=\"E1\" t=\"e\"><v>#N/A</v></c>"
           "<c r=\"F1\" t=\"d\"><v>2026-12-18T00:00:00</v></c></row>"
        << QString()
        << QStringList{"0 0 2 42", "0 1 2 -1.5E-3", "0 2 3 1", "0 3 3 0", "0 4 4 #N/A", "0 5 5 2026-12-18T00:00:00"};
    // What has no reference follows on from what came before: the first row is 0, the cell after
    // C5 is column 3, and the row after row 5 is index 5. XFD is the last column a sheet has:
    // 24*676 + 6*26 + 4 = 16384, so index 16383. A row without cells adds no line.
    QTest::newRow("rows and cells without their reference, sparse rows")
        << "<row><c t=\"inlineStr\"><is><t>a</t></is></c><c t=\"inlineStr\"><is><t>b</t></is></c></row>"
           "<row r=\"5\"><c r=\"C5\" t=\"inlineStr\"><is><t>c</t></is></c><c t=\"inlineStr\"><is><t>d</t></is></c></row>"
           "<row><c r=\"XFD6\"><v>1</v></c></row><row r=\"9\"/>"
        << QString() << QStringList{"0 0 1 a", "0 1 1 b", "4 2 1 c", "4 3 1 d", "5 16383 2 1"};
    // Unescaping is a single pass: the escaped underscore becomes "_", and the "_x0041_" that this
    // forms stays as it is instead of turning into "A". U+FFFE is not allowed in XML as a
    // character, so an escape is the way it can get into a cell.
    QTest::newRow("_xHHHH_ escapes, and an escaped underscore")
        << "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a_x0009_b_x005F_x0041_</t></is></c>"
           "<c r=\"B1\" t=\"s\"><v>0</v></c></row>"
        << "<si><t>_x000D__xFFFE_</t></si>" << QStringList{"0 0 1 a\tb_x0041_", QStringLiteral("0 1 1 \r") + QChar(0xFFFE)};
    // The cell is still reported, with type 0 and empty text, which is why the expected line ends
    // in a blank.
    QTest::newRow("a styled cell without a value")
        << "<row r=\"3\"><c r=\"B3\" s=\"1\"/></row>" << QString() << QStringList{"2 1 0 "};
}

void tst_WorkbookReader::cells()
{
    QFETCH(QString, sheet);
    QFETCH(QString, sharedStrings);
    QFETCH(QStringList, expected);

    QString qsError;
    QByteArray qbaZip = zipOf(workbookParts({sheet}, sharedStrings), &qsError);
    QVERIFY2(!qbaZip.isEmpty(), qPrintable(qsError));
    // QBuffer keeps a pointer to the array and the reader works on the buffer, so the three are
    // declared in this order and go away in reverse.
    QBuffer buffer(&qbaZip);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    KX_WorkbookReader reader(buffer);
    QVERIFY2(reader.open(), qPrintable(reader.error()));
    const QStringList qslLines = cellLines(reader, &qsError);
    QVERIFY2(qsError.isEmpty(), qPrintable(qsError));
    // The cases have a single worksheet, so its index 0 is put in front here and left out of the
    // table.
    QStringList qslExpected;
    for (const QString &qsLine : qAsConst(expected))
        qslExpected.append(QStringLiteral("0 ") + qsLine);
    QCOMPARE(qslLines, qslExpected);
}

void tst_WorkbookReader::sheetsAndProperties()
{
    QString qsError;
    QJsonObject parts = workbookParts({QStringLiteral("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"),
                                       QStringLiteral("<row r=\"2\"><c r=\"B2\"><v>2</v></c></row>")});
    // A chartsheet among the worksheets, and a name of the user's own.
    QString qsWorkbook = parts.value(QStringLiteral("xl/workbook.xml")).toString();
    // Edits to the finished text put the chart behind the two worksheets, at index 2, and tie it
    // to its part through rId9 in the relationships below.
    qsWorkbook.replace(QStringLiteral("</sheets>"), QStringLiteral("<sheet name=\"Chart\" sheetId=\"9\" r:id=\"rId9\"/></sheets>"));
    qsWorkbook.replace(QStringLiteral("</definedNames>"), QStringLiteral("<definedName name=\"Total\">S1!A1</definedName></definedNames>"));
    parts.insert(QStringLiteral("xl/workbook.xml"), qsWorkbook);
    QString qsRelations = parts.value(QStringLiteral("xl/_rels/workbook.xml.rels")).toString();
    qsRelations.replace(QStringLiteral("</Relationships>"),
                        QStringLiteral("<Relationship Id=\"rId9\" Type=\"%1/chartsheet\" Target=\"chartsheets/sheet1.xml\"/>"
                                       "</Relationships>")
                            .arg(QLatin1String(szRelations)));
    parts.insert(QStringLiteral("xl/_rels/workbook.xml.rels"), qsRelations);
    parts.insert(QStringLiteral("xl/chartsheets/sheet1.xml"), QStringLiteral("<chartsheet/>"));
    QByteArray qbaZip = zipOf(parts, &qsError);
    QBuffer buffer(&qbaZip);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    KX_WorkbookReader reader(buffer);
    QVERIFY2(reader.open(), qPrintable(reader.error()));
    // The chart counts as a sheet and keeps its place, though it is no worksheet.
    QCOMPARE(reader.sheetCount(), 3);
    QCOMPARE(reader.sheetName(1), QStringLiteral("S2"));
    QVERIFY(reader.isWorksheet(0) && reader.isWorksheet(1) && !reader.isWorksheet(2));
    QCOMPARE(reader.definedNames(), QStringList{QStringLiteral("Total")});
    QCOMPARE(reader.creator(), QStringLiteral("someone"));
    QVERIFY(reader.partNames().contains(QStringLiteral("xl/chartsheets/sheet1.xml")));
    // Asking for the chart's rows must fail, not give an empty sheet. The reader has to stay
    // usable afterwards, since cellLines() then reads the two worksheets with it.
    QVERIFY(!reader.readSheet(2, [](int, KX_WorkbookReader::Row &) { return true; }));
    QCOMPARE(cellLines(reader, &qsError), QStringList({"0 0 0 2 1", "1 1 1 2 2"}));
}

void tst_WorkbookReader::styles()
{
    QString qsError;
    QByteArray qbaZip = zipOf(workbookParts({QString()}, QString(), QLatin1String(szStyles)), &qsError);
    QBuffer buffer(&qbaZip);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    KX_WorkbookReader reader(buffer);
    QVERIFY2(reader.open(), qPrintable(reader.error()));
    // Formats 49 and 14 are built into spreadsheets and stand in no table of the file, so the
    // reader has to know "@" and "mm-dd-yy" itself. Format 164 comes from the file. General, under
    // number 0 or spelled out as 165, gives an empty string, and so does a style index past the
    // end.
    const QStringList qslFormats{reader.numberFormat(0), reader.numberFormat(1), reader.numberFormat(2),
                                 reader.numberFormat(3), reader.numberFormat(4), reader.numberFormat(99)};
    QCOMPARE(qslFormats, QStringList({"", "@", "yyyy-mm-dd", "mm-dd-yy", "", ""}));
    // Style 1 has the gray125 fill, which must not count as decoration. Styles 2 to 5 each differ
    // in one thing: a red font, italics, a solid fill, a border.
    const QVector<bool> decorated{reader.isDecorated(0), reader.isDecorated(1), reader.isDecorated(2),
                                  reader.isDecorated(3), reader.isDecorated(4), reader.isDecorated(5)};
    // Bold and the default colours are what the program writes itself.
    QCOMPARE(decorated, QVector<bool>({false, false, true, true, true, true}));
}

void tst_WorkbookReader::unreadable_data()
{
    // The second column says where the failure must show: false means in open(), true means that
    // open() succeeds and readSheet() fails.
    QTest::addColumn<QByteArray>("zip");
    QTest::addColumn<bool>("opens");

    QString qsError;
    // The damaged zips are made from copies of this one. A QByteArray copy gets its own bytes on
    // the first write, so patching it leaves the good zip as it was.
    const QByteArray qbaGood =
        zipOf(workbookParts({QStringLiteral("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")}), &qsError);
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("text") << QByteArray("A1\nA2\n") << false;
    // A zip's directory of parts stands at its end, so the first half has lost it.
    QTest::newRow("cut in half") << qbaGood.left(qbaGood.size() / 2) << false;
    QTest::newRow("a zip without a workbook")
        << zipOf(QJsonObject{{QStringLiteral("a.txt"), QStringLiteral("A1")}}, &qsError) << false;

    // A part marked as encrypted.
    QByteArray qbaEncrypted = qbaGood;
    // Zip keeps a part's fields both in the central directory and in the local header before its
    // data, at different offsets. Both are patched, so the two agree and the reader cannot refuse
    // the zip merely for a difference between them. Bit 0 of the flags marks encryption.
    patchHeaders(qbaEncrypted, QByteArray("PK\x01\x02", 4), 8, 1, 2);
    patchHeaders(qbaEncrypted, QByteArray("PK\x03\x04", 4), 6, 1, 2);
    QTest::newRow("encrypted") << qbaEncrypted << false;
    // Parts that claim to inflate to 4 GiB, where the whole zip is a few
    // hundred bytes.
    QByteArray qbaBomb = qbaGood;
    // The size stays below 0xFFFFFFFF, which in zip means that the real size is in a 64-bit field
    // elsewhere.
    patchHeaders(qbaBomb, QByteArray("PK\x01\x02", 4), 24, 0xFFFFFFF0u, 4);
    patchHeaders(qbaBomb, QByteArray("PK\x03\x04", 4), 22, 0xFFFFFFF0u, 4);
    QTest::newRow("sizes far beyond the file") << qbaBomb << false;
    // A checksum that does not match what inflates.
    QByteArray qbaChecksum = qbaGood;
    // The parts still inflate without error, so only comparing the checksum can tell. As open() is
    // expected to fail, the comparison must happen for the parts it reads.
    patchHeaders(qbaChecksum, QByteArray("PK\x01\x02", 4), 16, 0x12345678u, 4);
    patchHeaders(qbaChecksum, QByteArray("PK\x03\x04", 4), 14, 0x12345678u, 4);
    QTest::newRow("checksums wrong") << qbaChecksum << false;
    // The cell is still open when its row ends. open() succeeds all the same, so a worksheet's
    // faults come out when its rows are read.
    QTest::newRow("a worksheet that is no XML")
        << zipOf(workbookParts({QStringLiteral("<row r=\"1\"><c r=\"A1\"><v>1</v></row>")}), &qsError) << true;
    QTest::newRow("a worksheet that ends early")
        << [&] {
               // workbookParts() closes the elements it opens, so the worksheet is replaced
               // afterwards with one that stops inside its first row.
               QJsonObject parts = workbookParts({QString()});
               parts.insert(QStringLiteral("xl/worksheets/sheet1.xml"),
                            QStringLiteral("<worksheet xmlns=\"%1\"><sheetData><row r=\"1\">").arg(QLatin1String(szMain)));
               return zipOf(parts, &qsError);
           }()
        << true;
}

void tst_WorkbookReader::unreadable()
{
    QFETCH(QByteArray, zip);
    QFETCH(bool, opens);

    QBuffer buffer(&zip);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    KX_WorkbookReader reader(buffer);
    QCOMPARE(reader.open(), opens);
    // A refusal has to come with a message, and the reader is not used any further after one.
    if (!opens) {
        QVERIFY(!reader.error().isEmpty());
        return;
    }
    int iRows = 0;
    // The handler returns true each time, as the count is at least 1 after the increment. So a
    // false from readSheet() comes from the reader and not from the handler asking to stop.
    QVERIFY(!reader.readSheet(0, [&](int, KX_WorkbookReader::Row &) { return ++iRows > 0; }));
    QVERIFY(!reader.error().isEmpty());
}

void tst_WorkbookReader::sharedStringBeyondTheTable()
{
    QString qsError;
    // The table has one item, index 0, and the cell asks for index 1, the first one past the end.
    QByteArray qbaZip = zipOf(
        workbookParts({QStringLiteral("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c></row>")}, QStringLiteral("<si><t>only</t></si>")),
        &qsError);
    QBuffer buffer(&qbaZip);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    KX_WorkbookReader reader(buffer);
    QVERIFY2(reader.open(), qPrintable(reader.error()));
    // cellLines() adds a line only after resolve() has succeeded, so the bad index must leave no
    // line, not one with empty text.
    QVERIFY(cellLines(reader, &qsError).isEmpty());
}

void tst_WorkbookReader::longestCell()
{
    // 32,767 characters, the most a cell holds, beyond the reader's pieces.
    const QString qsLong(32767, QChar(0x7801));
    // The character takes three bytes in UTF-8, so the text is 98,301 bytes once inflated, and a
    // piece can end in the middle of a character.
    QString qsError;
    QByteArray qbaZip = zipOf(
        workbookParts({QStringLiteral("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>")},
                      QStringLiteral("<si><t>%1</t></si>").arg(qsLong)),
        &qsError);
    QBuffer buffer(&qbaZip);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    KX_WorkbookReader reader(buffer);
    QVERIFY2(reader.open(), qPrintable(reader.error()));
    QCOMPARE(cellLines(reader, &qsError), QStringList{QStringLiteral("0 0 0 1 ") + qsLong});
}

void tst_WorkbookReader::plainRowsLeftOut_data()
{
    QTest::addColumn<QString>("worksheet");
    // How many rows are left out unparsed; the others reach the handler
    // as they would without leaving any out.
    QTest::addColumn<int>("leftOut");

    // Shared string 0 stands in the header row and 1 in the plain rows. The header has the form of
    // a plain row itself, so it is kept for being first and not for its content.
    const QString qsHeader = QStringLiteral("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>");
    // The merged cells after the rows show that what follows the sheet's data still gets through
    // when rows are left out.
    const auto sheet = [](const QString &qsRows) {
        return QStringLiteral("<?xml version=\"1.0\"?><worksheet xmlns=\"%1\"><sheetData>%2</sheetData>"
                              "<mergeCells count=\"1\"><mergeCell ref=\"A1:B1\"/></mergeCells></worksheet>")
            .arg(QLatin1String(szMain), qsRows);
    };
    // A plain row has one value, in column A, with a style that is not decorated; style 1 is bold,
    // which does not count.
    const QString qsPlain = QStringLiteral("<row r=\"%1\" spans=\"1:1\"><c r=\"A%1\" t=\"s\" s=\"1\"><v>1</v></c></row>");
    QTest::newRow("codes alone, the header kept")
        << sheet(qsHeader + qsPlain.arg(2) + qsPlain.arg(3)
                 + "<row r=\"4\"><c r=\"A4\" t=\"inlineStr\"><is><t xml:space=\"preserve\">c </t></is></c></row>")
        << 3;
    // Each row breaks one condition and so has to be kept. The last one is rich text in an inline
    // string, which is kept too even though it is a lone value in column A.
    QTest::newRow("a mark, a formula, a decorated code, a cell in B alone, an attribute unknown")
        << sheet(qsHeader + "<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"B2\" t=\"s\"><v>1</v></c></row>"
                 + "<row r=\"3\"><c r=\"A3\" t=\"str\"><f>1+1</f><v>2</v></c></row>"
                 + "<row r=\"4\"><c r=\"A4\" s=\"2\"><v>4</v></c></row>" + "<row r=\"5\"><c r=\"B5\"><v>5</v></c></row>"
                 + "<row r=\"6\"><c r=\"A6\" vm=\"1\"><v>6</v></c></row>"
                 + "<row r=\"7\"><c r=\"A7\" t=\"inlineStr\"><is><r><t>rich</t></r></is></c></row>")
        << 0;
    // A row without a number follows the one before it, even if that one was left out. After row 2
    // comes index 2, and after row 30 index 30; a reader that forgot the rows left out would
    // number them too low. 1048576 is the last row a sheet can have.
    QTest::newRow("numbers kept after rows left out: gaps, none, going back, the last row of a sheet")
        << sheet(qsHeader + qsPlain.arg(2) + "<row><c><v>3</v></c><c><v>mark</v></c></row>" + qsPlain.arg(9)
                 + "<row r=\"4\"><c r=\"A4\"><v>10</v></c><c r=\"B4\"><v>1</v></c></row>" + qsPlain.arg(20)
                 + "<row r=\"21\" ht=\"20\"><c r=\"A21\"><v>21</v></c><c r=\"C21\"><v>1</v></c></row>" + qsPlain.arg(30)
                 + "<row><c><v>31</v></c><c><v>1</v></c></row>" + qsPlain.arg(1048575) + qsPlain.arg(1048576)
                 + "<row><c><v>beyond</v></c><c><v>1</v></c></row>" + qsPlain.arg(1048577))
        << 6;
    // Rows 2 and 4 are left out, and the row inside the comment is not counted as one. After the
    // CDATA in row 5 nothing more is left out, so row 6 is kept although it is plain.
    QTest::newRow("a comment between rows passed over, CDATA in a row stops leaving out")
        << sheet(qsHeader + qsPlain.arg(2) + "<!-- <row r=\"3\"><c r=\"A3\"><v>3</v></c></row> -->" + qsPlain.arg(4)
                 + "<row r=\"5\"><c r=\"A5\" t=\"inlineStr\"><is><t><![CDATA[<c>]]></t></is></c></row>" + qsPlain.arg(6))
        << 2;
    // The number is written as a character reference to the digit 3. Row 2 is left out before it;
    // row 4 is plain but comes after it and is kept.
    QTest::newRow("a number written otherwise stops leaving out")
        << sheet(qsHeader + qsPlain.arg(2) + "<row r=\"&#51;\"><c r=\"A3\"><v>3</v></c></row>" + qsPlain.arg(4)) << 1;
    // Row 2 is the one left out: an unknown attribute on the row does not keep it, while the case
    // above shows that one on the cell does. Neither the ">" nor the "/>" inside a quoted value
    // may be taken for the end of a tag. Row 3 stays because of B3.
    QTest::newRow("quotes, a '>' in a value, spaces around '='")
        << sheet(qsHeader + "<row r = '2' x=\"a>b\"><c r='A2' t = \"s\" ><v>1</v></c></row>"
                 + "<row r=\"3\"><c r=\"A3\" x=\"/>\"><v>3</v></c><c r=\"B3\"><v>1</v></c></row>")
        << 1;
    // Row 2 would be plain without the prefix. With it nothing is left out, and the rows must
    // still be read.
    QTest::newRow("a worksheet in a prefix")
        << QStringLiteral("<x:worksheet xmlns:x=\"%1\"><x:sheetData><x:row r=\"1\"><x:c r=\"A1\"><x:v>1</x:v></x:c>"
                          "</x:row><x:row r=\"2\"><x:c r=\"A2\"><x:v>2</x:v></x:c></x:row></x:sheetData></x:worksheet>")
               .arg(QLatin1String(szMain))
        << 0;
    // Every seventh row has a second cell and is kept, so kept and left-out rows alternate
    // wherever a piece happens to end. Of rows 2 to 5999, 857 are kept and 5141 left out.
    QString qsMany = qsHeader;
    int iPlain = 0;
    for (int i = 2; i < 6000; ++i) {
        if (i % 7 == 0) {
            qsMany += QStringLiteral("<row r=\"%1\"><c r=\"A%1\" t=\"s\"><v>1</v></c><c r=\"B%1\"><v>1</v></c></row>").arg(i);
        } else {
            qsMany += qsPlain.arg(i);
            ++iPlain;
        }
    }
    QTest::newRow("rows across the pieces the part is inflated in") << sheet(qsMany) << iPlain;
}

void tst_WorkbookReader::plainRowsLeftOut()
{
    QFETCH(QString, worksheet);
    QFETCH(int, leftOut);

    QString qsError;
    QJsonObject parts = workbookParts({QString()}, QStringLiteral("<si><t>认证码</t></si><si><t>code</t></si>"),
                                      QLatin1String(szStyles));
    // Inserting under the same name replaces the empty worksheet, which lets a case set the whole
    // part and not just its rows.
    parts.insert(QStringLiteral("xl/worksheets/sheet1.xml"), worksheet);
    QByteArray qbaZip = zipOf(parts, &qsError);
    QVERIFY2(!qbaZip.isEmpty(), qPrintable(qsError));
    // The full reading is the measure for the other, so both must come from the same bytes.
    const QStringList qslAll = rowLines(qbaZip, false, &qsError);
    QVERIFY2(qsError.isEmpty(), qPrintable(qsError));
    const QStringList qslSome = rowLines(qbaZip, true, &qsError);
    QVERIFY2(qsError.isEmpty(), qPrintable(qsError));

    // What is left out is a row past the first of one undecorated value
    // in column A, and no more of them than the case names.
    QStringList qslExpected;
    // Lines begin with their row number, so looking a line up by its text also finds a row that
    // was kept but numbered wrongly: it counts as left out here, and its wrong line then fails the
    // comparison below.
    int iLeftOut = 0;
    for (const QString &qsLine : qslAll) {
        if (!qslSome.contains(qsLine)) {
            ++iLeftOut;
            QVERIFY2(!qsLine.startsWith(QLatin1String("0:")), qPrintable(qsLine));
            // A line such as "1: 0 1 code s1," passes: one cell, column 0, text or number, style 0
            // or 1. A second cell would bring another comma and fail.
            QVERIFY2(QRegularExpression(QStringLiteral("^\\d+: 0 [12] [^,]* s[01],$")).match(qsLine).hasMatch(),
                     qPrintable(qsLine));
        } else {
            qslExpected.append(qsLine);
        }
    }
    // The rows kept must be the same, in the same order and with the same numbers, and there must
    // be no others.
    QCOMPARE(qslSome, qslExpected);
    QCOMPARE(iLeftOut, leftOut);
}

void tst_WorkbookReader::sharedStringsAskedFor_data()
{
    QTest::addColumn<QString>("sharedStrings");
    // The indexes are in ascending order, and the test relies on the last being the greatest.
    QTest::addColumn<QVector<int>>("wanted");

    // Items that are skipped still have to be counted. The empty item is number 1 and the one with
    // a blank in its tag number 3; missing either would give "e" a wrong number. Item 2 joins its
    // runs to "bc".
    QTest::newRow("items of every form")
        << "<si><t>a</t></si><si/><si><r><t>b</t></r><r><t>c</t></r></si><si ><t>d</t></si><si><t>e</t></si>"
        << QVector<int>{1, 2, 4};
    // The item inside the comment has no number, so "c" is 2 and not 3.
    QTest::newRow("a comment and an item after it")
        << "<si><t>a</t></si><!-- <si><t>no</t></si> --><si><t>b</t></si><si><t>c</t></si>" << QVector<int>{0, 2};
    // The prefix stands for the same namespace, so that item counts as number 2 and "d" is 3.
    QTest::newRow("items in a prefix after plain ones")
        << "<si><t>a</t></si><si><t>b</t></si><x:si xmlns:x=\"" + QString::fromLatin1(szMain)
               + "\"><x:t>c</x:t></x:si><si><t>d</t></si>"
        << QVector<int>{1, 2, 3};
    QString qsMany;
    QVector<int> many;
    // 997 gives 21 indexes spread over the table, from 0 to 19940, with long stretches of unwanted
    // items between them.
    for (int i = 0; i < 20000; ++i) {
        qsMany += QStringLiteral("<si><t>item %1</t></si>").arg(i);
        if (i % 997 == 0)
            many.append(i);
    }
    QTest::newRow("items across the pieces the part is inflated in") << qsMany << many;
}

void tst_WorkbookReader::sharedStringsAskedFor()
{
    QFETCH(QString, sharedStrings);
    QFETCH(QVector<int>, wanted);

    QString qsError;
    QByteArray qbaZip = zipOf(workbookParts({QString()}, sharedStrings), &qsError);
    QVERIFY2(!qbaZip.isEmpty(), qPrintable(qsError));
    // Both readers use the same bytes, but each has its own buffer, as a buffer has a single read
    // position that they would move for each other.
    QBuffer allBuffer(&qbaZip);
    QVERIFY(allBuffer.open(QIODevice::ReadOnly));
    KX_WorkbookReader all(allBuffer);
    QVERIFY(all.open());
    QVERIFY2(all.loadSharedStrings(nullptr), qPrintable(all.error()));
    QBuffer someBuffer(&qbaZip);
    QVERIFY(someBuffer.open(QIODevice::ReadOnly));
    KX_WorkbookReader some(someBuffer);
    QVERIFY(some.open());
    QVERIFY2(some.loadSharedStrings(&wanted), qPrintable(some.error()));

    // The loop goes one past the last index wanted. For 1, 2 and 4 that is 5, past the end of a
    // table of five, where both readers must fail.
    for (int i = 0; i < wanted.last() + 2; ++i) {
        // A cell made by hand with just the index set is enough for resolve(). It is copied before
        // the first call because resolve() writes into it.
        KX_WorkbookReader::Cell fromAll;
        fromAll.iShared = i;
        KX_WorkbookReader::Cell fromSome = fromAll;
        const bool bInAll = all.resolve(fromAll);
        // An item that was not asked for must fail to resolve. Giving it as empty text would pass
        // for a real empty item.
        QCOMPARE(some.resolve(fromSome), bInAll && wanted.contains(i));
        if (wanted.contains(i)) {
            // Without this, an index missing from both readers would pass the comparison above, as
            // both sides would be false.
            QVERIFY(bInAll);
            QCOMPARE(fromSome.qsText, fromAll.qsText);
        }
    }
}

void tst_WorkbookReader::filterInAnyPieces_data()
{
    QTest::addColumn<QByteArray>("xml");
    // What the reader sees of it; elements with "drop" become "[]".
    QTest::addColumn<QByteArray>("expected");

    // The third element with text is dropped for the word in its attribute, which also checks that
    // the ">" before it does not end the tag. The name must match in full: "eb" begins with "e"
    // but is left alone.
    QTest::newRow("elements kept and dropped")
        << QByteArray("<a><e n='1'>keep</e><b/><e>drop</e><e/><e x=\">drop\">keep</e><eb>drop</eb></a>")
        << QByteArray("<a><e n='1'>keep</e><b/>[]<e/>[]<eb>drop</eb></a>");
    // Text that looks like an element inside a comment, an instruction or CDATA is passed through
    // untouched, and the filter goes on working after it.
    QTest::newRow("a declaration, comments, instructions and CDATA between elements")
        << QByteArray("<?xml version=\"1.0\"?><a><e>drop</e><!-- <e>keep</e> --><?pi <e>keep</e> ?><e>drop</e>"
                      "<f><![CDATA[<e>keep</e>]]></f><e>drop</e></a>")
        << QByteArray("<?xml version=\"1.0\"?><a>[]<!-- <e>keep</e> --><?pi <e>keep</e> ?>[]"
                      "<f><![CDATA[<e>keep</e>]]></f>[]</a>");
    // Once stopped, the filter stays stopped: the last element would be dropped otherwise, but
    // passes through like all that follows the comment.
    QTest::newRow("a comment inside stops it") << QByteArray("<a><e>drop</e><e><!-- x -->drop</e><e>drop</e></a>")
                                               << QByteArray("<a>[]<e><!-- x -->drop</e><e>drop</e></a>");
    // An entity can bring in markup that the raw bytes do not show at the place of its use, so
    // with a document type nothing is filtered.
    QTest::newRow("a document type stops it") << QByteArray("<!DOCTYPE a [<!ENTITY x \"<e>\">]><a><e>drop</e></a>")
                                              << QByteArray("<!DOCTYPE a [<!ENTITY x \"<e>\">]><a><e>drop</e></a>");
    // The first end tag belongs to the inner element, so ending the outer one there would cut it
    // in two.
    QTest::newRow("an element of the name inside stops it")
        << QByteArray("<a><e>drop</e><e>drop<e>drop</e></e><e>drop</e></a>")
        << QByteArray("<a>[]<e>drop<e>drop</e></e><e>drop</e></a>");
    QTest::newRow("a prefix stops it") << QByteArray("<a><e>drop</e><p:e>drop</p:e><e>drop</e></a>")
                                       << QByteArray("<a>[]<p:e>drop</p:e><e>drop</e></a>");
    // The start of the unfinished element must come out unchanged.
    QTest::newRow("cut short") << QByteArray("<a><e>drop</e><e>dro") << QByteArray("<a>[]<e>dro");
}

void tst_WorkbookReader::filterInAnyPieces()
{
    QFETCH(QByteArray, xml);
    QFETCH(QByteArray, expected);

    // Whatever the pieces, the reader sees the same: the filter holds an
    // element back until its end has come.
    for (int iPiece = 1; iPiece <= xml.size(); iPiece += iPiece < 12 ? 1 : xml.size()) {
        // Pieces of 1 to 12 bytes are tried; at 12 the step is the document's length, which ends
        // the loop. The filter is made anew for each size because it carries what it holds back
        // from one feed() to the next. The callback gets an element with its tags, pEnd being one
        // past the end, and has to append whatever is to stay.
        KX_XmlElementFilter filter("e", [](const char *pBegin, const char *pEnd, QByteArray &qbaOut) {
            const QByteArray qbaElement(pBegin, int(pEnd - pBegin));
            qbaOut += qbaElement.contains("drop") ? QByteArray("[]") : qbaElement;
            return true;
        });
        QByteArray qbaOut;
        for (int i = 0; i < xml.size(); i += iPiece)
            filter.feed(xml.constData() + i, qMin(iPiece, xml.size() - i), qbaOut);
        // At the end the filter may still hold an element that never closed. Without this call the
        // case that is cut short would lose its tail.
        filter.finish(qbaOut);
        QCOMPARE(qbaOut, expected);
    }
}

// This main() sets up a QCoreApplication, so the tests run without a display. The moc output is
// included below because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(tst_WorkbookReader)
#include "tst_workbook_reader.moc"
