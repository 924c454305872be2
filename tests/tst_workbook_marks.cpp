/*
 * Converts codes.txt, changes the workbook as a user would, converts again and compares the tool's
 * messages, the folder and the cells of the new workbook. The helpers firstRun(), mark() and
 * cellsOf() start the tool or Python as separate programs; on failure they return false or an
 * empty array and leave the reason in a string for the test to print. Two tables carry most cases:
 * carried_data() for marks that must reappear without a word, kept_data() for changes that must
 * also leave an .old-N copy. placeToWork() looks at the workbook of a first run alone.
 */
#include "support/tool_runner.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QtTest>

// A list converted, its workbook marked the way people mark it (openpyxl,
// and LibreOffice saving it again), the list converted again: every mark is
// in the new workbook, or the old one is kept whole under a name of its own,
// with a warning that says why. Read back with openpyxl, which shares no
// code with the reader or the writer.
class tst_WorkbookMarks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void carried_data();
    void carried();
    void kept_data();
    void kept();
    void keptNeverReplacesAnEarlierOne();
    void untouchedIsReplacedSilently();
    void linkedWorkbookIsNotRead();
    void placeToWork();
};

namespace {

// Every cell of the first worksheet, as openpyxl reads it: per row, per
// cell, [value as text, openpyxl's type letter, number format].
QJsonArray cellsOf(const QString &qsBook, QString *pqsError)
{
    // Makes the values comparable as text: a date becomes its ISO day, a boolean TRUE or FALSE,
    // and 7.0 becomes 7. Escapes in strings are undone from left to right, so the stored
    // _x005F_x0041_ gives _x0041_: the match takes _x005F_, yields an underscore and goes on
    // behind it. Empty cells at the end of a row are dropped, so a row's length tells where its
    // last filled cell is, which carried() relies on; empty cells further left stay as null.
    const QString qsProgram = QStringLiteral(
        "import json, re, sys, openpyxl\n"
        "sheet = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
        "rows = []\n"
        "for row in sheet.iter_rows():\n"
        "    cells = []\n"
        "    for c in row:\n"
        "        v = c.value\n"
        "        if v is None: cells.append(None); continue\n"
        "        if hasattr(v, 'date'): v = v.date().isoformat()\n"
        "        elif isinstance(v, bool): v = 'TRUE' if v else 'FALSE'\n"
        "        elif isinstance(v, float) and v.is_integer(): v = str(int(v))\n"
        "        elif isinstance(v, str): v = re.sub(r'_x([0-9A-Fa-f]{4})_', lambda m: chr(int(m.group(1), 16)), v)\n"
        "        cells.append([str(v), c.data_type, c.number_format])\n"
        "    while cells and cells[-1] is None: cells.pop()\n"
        "    rows.append(cells)\n"
        "print(json.dumps(rows))\n");
    RunOptions options;
    options.iTimeoutMs = 120000;
    // With -c, sys.argv[0] is "-c" itself, so the workbook's path arrives as sys.argv[1].
    const Run python = runProgram(pythonProgram(), QString(), {QStringLiteral("-c"), qsProgram, qsBook}, options);
    if (python.iExitCode != 0) {
        *pqsError = failureText(python);
        return {};
    }
    // Output that is no JSON array gives an empty array here, which callers notice by its size.
    return QJsonDocument::fromJson(python.qbaOut).array();
}

// Marks the workbook as tests/mark_workbook.py does what the request says.
bool mark(const QString &qsBook, const QByteArray &qbaRequest, QString *pqsError)
{
    RunOptions options;
    // Well over six minutes, more than cellsOf() allows, since some requests have LibreOffice open
    // and save the workbook.
    options.iTimeoutMs = 400000;
    const Run python =
        runProgram(pythonProgram(), QString(),
                   {QStringLiteral(CODESHEET_SOURCE_DIR "/tests/mark_workbook.py"), qsBook, QString::fromUtf8(qbaRequest)},
                   options);
    // On success the string is left as it was; callers read it only after a failure.
    if (python.iExitCode != 0)
        *pqsError = failureText(python);
    return python.iExitCode == 0;
}

// A cell of cellsOf(): its text, or "" where empty.
QString text(const QJsonArray &rows, int iRow, int iColumn)
{
    // Rows and columns count from 0, so text(cells, 1, 0) is A2, the first code. A row or cell
    // that is not there gives an undefined value, which ends up as "" just like an empty cell.
    const QJsonValue cell = rows.at(iRow).toArray().at(iColumn);
    return cell.isArray() ? cell.toArray().at(0).toString() : QString();
}

// openpyxl's type letter: s for text, n for a number, d for a date, b for a boolean; "" for an
// empty cell.
QString kind(const QJsonArray &rows, int iRow, int iColumn)
{
    const QJsonValue cell = rows.at(iRow).toArray().at(iColumn);
    return cell.isArray() ? cell.toArray().at(1).toString() : QString();
}

// The number format as the workbook spells it, with any backslashes; "" for an empty cell.
QString format(const QJsonArray &rows, int iRow, int iColumn)
{
    const QJsonValue cell = rows.at(iRow).toArray().at(iColumn);
    return cell.isArray() ? cell.toArray().at(2).toString() : QString();
}

// Converts the list once, so that its workbook stands there.
bool firstRun(const QString &qsDir, const QByteArray &qbaList, QString *pqsError)
{
    // The list's name is fixed, so the tests can count on KXW_codes.txt.xlsx as the workbook.
    if (!writeBytes(QDir(qsDir).filePath(QStringLiteral("codes.txt")), qbaList)) {
        *pqsError = QStringLiteral("cannot write the list");
        return false;
    }
    const Run run = runTool(qsDir, {QStringLiteral("codes.txt")}, workbookOptions());
    // The whole output is compared, so a warning in the first run counts as a failure as well.
    if (run.qbaOut != success("codes.txt")) {
        *pqsError = failureText(run);
        return false;
    }
    return true;
}

} // namespace

// A tool that fails here is a failure, but a Python that cannot read the result is only a skip. A
// skip in this slot skips the tests that follow as well.
void tst_WorkbookMarks::initTestCase()
{
    QString qsError;
    QTemporaryDir dir;
    QVERIFY(firstRun(dir.path(), "A1\n", &qsError));
    if (cellsOf(dir.filePath(QStringLiteral("KXW_codes.txt.xlsx")), &qsError).isEmpty())
        QSKIP(qPrintable(QStringLiteral("openpyxl cannot read workbooks here: ") + qsError));
}

void tst_WorkbookMarks::carried_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QByteArray>("marks");
    QTest::addColumn<QByteArray>("newList");
    // Per row of the new workbook from row 2 on: code, then B, C, D as
    // text|type|format ("" for an empty cell, type and format left out
    // for plain text).
    QTest::addColumn<QStringList>("rows");

    // With the header in row 1, A1 stands in row 2, A2 in row 3 and A3 in row 4: a mark in B3 is
    // therefore A2's.
    const QByteArray qbaList = "A1\nA2\nA3\n";
    QTest::newRow("text in B, the list as it was")
        << qbaList << QByteArray(R"({"set": [["B3", "是"]]})") << qbaList << QStringList{"A1", "A2;是", "A3"};
    // Each ; moves one column to the right, so "A3;;;;TRUE|b|General" has its mark in column E.
    QTest::newRow("a number, a date and a boolean in further columns")
        << qbaList << QByteArray(R"({"set": [["B2", "是"], ["C2", 42], ["D2", {"date": "2026-12-18"}], ["E4", true]]})")
        << qbaList
        << QStringList{"A1;是|s|General;42|n|General;2026-12-18|d|yyyy-mm-dd", "A2", "A3;;;;TRUE|b|General"};
    // B4 is A3's mark. A0 comes in ahead of it, so A3 moves from row 4 to row 5 and 张三 has to move
    // along; a copy by row number would give it to A2.
    QTest::newRow("a grown list keeps each mark by its code")
        << qbaList << QByteArray(R"({"set": [["B2", "是"], ["B4", "张三"]]})") << QByteArray("A0\nA1\nA2\nA3\nA4\n")
        << QStringList{"A0", "A1;是", "A2", "A3;张三", "A4"};
    // Sorting has put A3 into row 2 before B2 is set, so the mark is A3's and goes back with it to
    // row 4.
    QTest::newRow("rows sorted in the workbook")
        << qbaList << QByteArray(R"({"sort": true, "set": [["B2", "first row after sorting: A3"]]})") << qbaList
        << QStringList{"A1", "A2", "A3;first row after sorting: A3"};
    // Once row 2 is gone, A2 and A3 move up and B3 stands beside A3. A1 is still in the list, so
    // it returns, without a mark.
    QTest::newRow("rows deleted in the workbook")
        << qbaList << QByteArray(R"({"delete_rows": [2], "set": [["B3", "A3's"]]})") << qbaList
        << QStringList{"A1", "A2", "A3;A3's"};
    // D stands in rows 2 and 4, later in rows 2 and 3. Its first occurrence gets the first mark
    // and its second the other, with E no longer between them.
    QTest::newRow("a code twice: occurrence by occurrence")
        << QByteArray("D\nE\nD\n") << QByteArray(R"({"set": [["B2", "first"], ["B4", "second"]]})")
        << QByteArray("D\nD\nE\n") << QStringList{"D;first", "D;second", "E"};
    // A code read back as a number would lose its zeros, and one with its escape undone would be
    // "A"; in both cases the mark would find no code to go to.
    QTest::newRow("codes that look like numbers, and escapes")
        << QByteArray("0001234\n_x0041_\n") << QByteArray(R"({"set": [["B2", "zeros"], ["B3", "escape"]]})")
        << QByteArray("_x0041_\n0001234\n") << QStringList{"_x0041_;escape", "0001234;zeros"};
    QTest::newRow("the header's own columns")
        << qbaList << QByteArray(R"({"set": [["C1", "备注"], ["C2", "note"]]})") << qbaList
        << QStringList{"A1;;note", "A2", "A3"};
    // Enough marked codes for their table to grow and for codes to meet in
    // it; the list turned round.
    QByteArray qbaMany;
    // Built by prepending, like qslManyRows below, so that both run backwards and line n of one
    // belongs to line n of the other.
    QByteArray qbaManyTurned;
    QStringList qslSet;
    QStringList qslManyRows;
    for (int i = 0; i < 3000; ++i) {
        // 7919 shares no factor with 100000, so the 3000 codes are all different, yet in no simple
        // order: i = 13 gives 102947, which becomes C02947.
        const QByteArray qbaCode = QStringLiteral("C%1").arg(i * 7919 % 100000, 5, 10, QLatin1Char('0')).toLatin1();
        qbaMany += qbaCode + '\n';
        qbaManyTurned.prepend(qbaCode + '\n');
        // Every other code is marked. Code i stands in row i + 2, as i counts from 0 and the
        // header takes row 1.
        if (i % 2 == 0)
            qslSet.append(QStringLiteral("[\"B%1\", \"m%2\"]").arg(i + 2).arg(i));
        qslManyRows.prepend(QString::fromLatin1(qbaCode) + (i % 2 == 0 ? QStringLiteral(";m%1").arg(i) : QString()));
    }
    QTest::newRow("thousands of marked codes, the list turned round")
        << qbaMany << QStringLiteral("{\"set\": [%1]}").arg(qslSet.join(QLatin1Char(','))).toUtf8() << qbaManyTurned
        << qslManyRows;
    // Python is started only if soffice was found. Both are needed: the program, and the uno
    // module through which Python drives it.
    const bool bLibreOfficeDriven = !QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty()
        && runProgram(pythonProgram(), QString(), {QStringLiteral("-c"), QStringLiteral("import uno")}).iExitCode == 0;
    // Where LibreOffice is missing the row is not added at all, so it does not show up as skipped.
    if (bLibreOfficeDriven) {
        QTest::newRow("marked in LibreOffice itself")
            << qbaList << QByteArray(R"({"set": [["B2", "是"], ["C3", 7]], "libreoffice_marks": true})")
            << QByteArray("A3\nA2\nA1\n") << QStringList{"A3", "A2;;7|n|General", "A1;是"};
    }
    if (!QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty()) {
        // The turned list moves A3 from row 4 to row 2, and its date in column D goes with it. The
        // format is expected with backslashes before the hyphens, the way LibreOffice spells it on
        // saving.
        QTest::newRow("LibreOffice saved it again")
            << qbaList
            << QByteArray(R"({"set": [["B2", "是"], ["C3", 7], ["D4", {"date": "2026-01-02"}]], "libreoffice": true})")
            << QByteArray("A3\nA2\nA1\n")
            << QStringList{"A3;;;2026-01-02|d|yyyy\\-mm\\-dd", "A2;;7|n|General", "A1;是"};
    }
}

// The first run makes the workbook, mark() changes it, and the second run has to bring the marks
// over to the new list without a warning or a kept copy.
void tst_WorkbookMarks::carried()
{
    QFETCH(QByteArray, list);
    QFETCH(QByteArray, marks);
    QFETCH(QByteArray, newList);
    QFETCH(QStringList, rows);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString qsError;
    QVERIFY2(firstRun(dir.path(), list, &qsError), qPrintable(qsError));
    const QString qsBook = dir.filePath(QStringLiteral("KXW_codes.txt.xlsx"));
    QVERIFY2(mark(qsBook, marks, &qsError), qPrintable(qsError));

    // Written only after marking, so the workbook still belongs to the older list when the second
    // run meets it.
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("codes.txt")), newList));
    const Run run = runTool(dir.path(), {QStringLiteral("codes.txt")}, workbookOptions());
    // Everything was carried: nothing to keep, nothing to say.
    QCOMPARE(run.qbaOut, success("codes.txt"));
    QCOMPARE(folderEntries(dir.path()), QStringList({"KXW_codes.txt.xlsx", "KX_codes.txt", "codes.txt"}));

    const QJsonArray cells = cellsOf(qsBook, &qsError);
    // The header and one row per code, no more: a mark left in a row below the codes would make
    // the sheet longer.
    QVERIFY2(cells.size() == rows.size() + 1, qPrintable(qsError + QJsonDocument(cells).toJson()));
    for (int iRow = 0; iRow < rows.size(); ++iRow) {
        // Codes and marks in the table must not contain ; or |, which part the cells here and
        // their fields below.
        const QStringList qslCells = rows.at(iRow).split(QLatin1Char(';'));
        const QJsonArray row = cells.at(iRow + 1).toArray();
        // Only an upper bound: a cell too many on the right fails here, and a missing one is found
        // below, where text() gives "".
        QVERIFY2(row.size() <= qslCells.size(), qPrintable(QJsonDocument(row).toJson()));
        for (int iColumn = 0; iColumn < qslCells.size(); ++iColumn) {
            const QStringList qslCell = qslCells.at(iColumn).split(QLatin1Char('|'));
            const QString qsWhere = QStringLiteral("row %1 column %2: %3")
                                        .arg(iRow + 2)
                                        .arg(iColumn + 1)
                                        .arg(QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact)));
            QVERIFY2(text(cells, iRow + 1, iColumn) == qslCell.at(0), qPrintable(qsWhere));
            // All three parts given: type and format count as well, so a 42 that came back as text
            // would fail.
            if (qslCell.size() == 3) {
                QVERIFY2(kind(cells, iRow + 1, iColumn) == qslCell.at(1), qPrintable(qsWhere));
                QVERIFY2(format(cells, iRow + 1, iColumn) == qslCell.at(2), qPrintable(qsWhere));
            } else if (!qslCell.at(0).isEmpty()) {
                // Plain text in the table must be text in the workbook, which catches a code of
                // digits that was stored as a number.
                QVERIFY2(kind(cells, iRow + 1, iColumn) == QLatin1String("s"), qPrintable(qsWhere));
            }
        }
    }
    // The header's own cells beyond its two.
    if (QTest::currentDataTag() == QLatin1String("the header's own columns"))
        QCOMPARE(text(cells, 0, 2), QStringLiteral("备注"));
}

// Each row puts 是 beside A1 and adds one thing that cannot go into the new workbook. The warning
// has to give the reason in "why", and the mark beside A1 is expected in the new workbook all the
// same.
void tst_WorkbookMarks::kept_data()
{
    QTest::addColumn<QByteArray>("marks");
    QTest::addColumn<QByteArray>("newList");
    QTest::addColumn<QByteArray>("why");
    // Whether A1's mark is in the new workbook as well.
    QTest::addColumn<bool>("carried");

    // The same list as kept() uses for its first run; rows that reuse it change nothing but the
    // workbook.
    const QByteArray qbaList = "A1\nA2\n";
    // B3 is A2's mark, and A2 is not in the new list, so the mark has no row to go to.
    QTest::newRow("a mark whose code left the list")
        << QByteArray(R"({"set": [["B2", "是"], ["B3", "是"]]})") << QByteArray("A1\n") << QByteArray("清单中已没有的认证码的标记")
        << true;
    QTest::newRow("a sheet of the user's own")
        << QByteArray(R"({"set": [["B2", "是"]], "add_sheet": "notes"})") << qbaList << QByteArray("其他工作表") << true;
    // Two codes end at row 3, so B9 belongs to no code.
    QTest::newRow("a cell below the codes")
        << QByteArray(R"({"set": [["B2", "是"], ["B9", "total"]]})") << qbaList << QByteArray("认证码行以外的单元格")
        << true;
    QTest::newRow("a formula") << QByteArray(R"({"set": [["B2", "是"], ["C3", {"formula": "=1+1"}]]})") << qbaList
                               << QByteArray("公式") << true;
    // A3 holds the code A2 and keeps its value; only its look has changed, and that is enough to
    // keep the old workbook.
    QTest::newRow("a cell filled yellow")
        << QByteArray(R"({"set": [["B2", "是"]], "fill": "A3"})") << qbaList << QByteArray("单元格格式") << true;
    QTest::newRow("a comment")
        << QByteArray(R"({"set": [["B2", "是"]], "comment": "B2"})") << qbaList << QByteArray("批注或图片等对象") << true;
    // Only the creator in the workbook's properties differs. Its marks are still carried, but the
    // file is kept as well.
    QTest::newRow("another program's workbook")
        << QByteArray(R"({"set": [["B2", "是"]], "creator": "someone"})") << qbaList << QByteArray("不是本程序写的工作簿")
        << true;
}

void tst_WorkbookMarks::kept()
{
    QFETCH(QByteArray, marks);
    QFETCH(QByteArray, newList);
    QFETCH(QByteArray, why);
    QFETCH(bool, carried);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString qsError;
    QVERIFY2(firstRun(dir.path(), "A1\nA2\n", &qsError), qPrintable(qsError));
    const QString qsBook = dir.filePath(QStringLiteral("KXW_codes.txt.xlsx"));
    QVERIFY2(mark(qsBook, marks, &qsError), qPrintable(qsError));
    // Taken after marking and before the second run: these are the bytes that the kept copy must
    // have.
    const QByteArray qbaMarked = readBytes(qsBook);

    QVERIFY(writeBytes(dir.filePath(QStringLiteral("codes.txt")), newList));
    const Run run = runTool(dir.path(), {QStringLiteral("codes.txt")}, workbookOptions());
    QCOMPARE(run.qbaOut,
             success("codes.txt") + workbookKept("KXW_codes.txt.xlsx.old-1.xlsx", "KXW_codes.txt.xlsx", why));
    // Whole, byte for byte, beside the new one.
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KXW_codes.txt.xlsx.old-1.xlsx"))), qbaMarked);
    QCOMPARE(folderEntries(dir.path()),
             QStringList({"KXW_codes.txt.xlsx", "KXW_codes.txt.xlsx.old-1.xlsx", "KX_codes.txt", "codes.txt"}));
    const QJsonArray cells = cellsOf(qsBook, &qsError);
    QVERIFY2(cells.size() >= 2, qPrintable(qsError));
    QCOMPARE(text(cells, 1, 0), QStringLiteral("A1"));
    // The mark is looked for in the new workbook here; the byte comparison above has already
    // covered the old one.
    QCOMPARE(text(cells, 1, 1), carried ? QStringLiteral("是") : QString());
}

void tst_WorkbookMarks::keptNeverReplacesAnEarlierOne()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString qsError;
    QVERIFY2(firstRun(dir.path(), "A1\nA2\n", &qsError), qPrintable(qsError));
    const QString qsBook = dir.filePath(QStringLiteral("KXW_codes.txt.xlsx"));
    // Two earlier kept files, one of them by another name's gap.
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("KXW_codes.txt.xlsx.old-1.xlsx")), "first"));
    // Numbers 1 and 3 are taken and 2 is free, so the kept file must go into the gap. Both old
    // files hold plain words, to show at once if one was overwritten.
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("KXW_codes.txt.xlsx.old-3.xlsx")), "third"));
    QVERIFY2(mark(qsBook, R"({"set": [["B3", "是"]]})", &qsError), qPrintable(qsError));
    const QByteArray qbaMarked = readBytes(qsBook);

    // Drops A2, whose mark was just set in B3; that forces the second run to keep the old
    // workbook.
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("codes.txt")), "A1\n"));
    const Run run = runTool(dir.path(), {QStringLiteral("codes.txt")}, workbookOptions());
    QCOMPARE(run.qbaOut, success("codes.txt")
                             + workbookKept("KXW_codes.txt.xlsx.old-2.xlsx", "KXW_codes.txt.xlsx",
                                            "清单中已没有的认证码的标记"));
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KXW_codes.txt.xlsx.old-1.xlsx"))), QByteArray("first"));
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KXW_codes.txt.xlsx.old-2.xlsx"))), qbaMarked);
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("KXW_codes.txt.xlsx.old-3.xlsx"))), QByteArray("third"));

}

void tst_WorkbookMarks::untouchedIsReplacedSilently()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString qsError;
    QVERIFY2(firstRun(dir.path(), "A1\nA2\n", &qsError), qPrintable(qsError));
    // Saved again by a spreadsheet with nothing added: its own styles and
    // parts are no person's work.
    const QString qsBook = dir.filePath(QStringLiteral("KXW_codes.txt.xlsx"));
    QVERIFY2(mark(qsBook, "{}", &qsError), qPrintable(qsError));
    // A1 leaves the list here as well, but without a mark nothing is lost with it, so no copy is
    // kept and no warning given.
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("codes.txt")), "A2\nA3\n"));
    const Run run = runTool(dir.path(), {QStringLiteral("codes.txt")}, workbookOptions());
    QCOMPARE(run.qbaOut, success("codes.txt"));
    QCOMPARE(folderEntries(dir.path()), QStringList({"KXW_codes.txt.xlsx", "KX_codes.txt", "codes.txt"}));
    const QJsonArray cells = cellsOf(qsBook, &qsError);
    // The header, A2 and A3, which puts A3 at index 2.
    QCOMPARE(cells.size(), 3);
    QCOMPARE(text(cells, 2, 0), QStringLiteral("A3"));
}

void tst_WorkbookMarks::linkedWorkbookIsNotRead()
{
    // A link at the workbook's name is replaced as an entry; what it leads
    // to is neither read nor changed, so nothing of it can be lost.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString qsError;
    QVERIFY2(firstRun(dir.path(), "A1\n", &qsError), qPrintable(qsError));
    // Moved first and marked under its new name, so that the mark is already in the target when
    // the link is made.
    QVERIFY(QFile::rename(dir.filePath(QStringLiteral("KXW_codes.txt.xlsx")), dir.filePath(QStringLiteral("elsewhere.xlsx"))));
    QVERIFY2(mark(dir.filePath(QStringLiteral("elsewhere.xlsx")), R"({"set": [["B2", "是"]]})", &qsError),
             qPrintable(qsError));
    const QByteArray qbaElsewhere = readBytes(dir.filePath(QStringLiteral("elsewhere.xlsx")));
    // The target is given without a folder, so the link leads to the file beside it wherever the
    // temporary folder lies.
    QVERIFY(QFile::link(QStringLiteral("elsewhere.xlsx"), dir.filePath(QStringLiteral("KXW_codes.txt.xlsx"))));
    const Run run = runTool(dir.path(), {QStringLiteral("codes.txt")}, workbookOptions());
    QCOMPARE(run.qbaOut, success("codes.txt"));
    // The name now belongs to a file of its own. Had the tool written through the link, the link
    // would still be there and elsewhere.xlsx changed.
    QVERIFY(!QFileInfo(dir.filePath(QStringLiteral("KXW_codes.txt.xlsx"))).isSymLink());
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("elsewhere.xlsx"))), qbaElsewhere);
    const QJsonArray cells = cellsOf(dir.filePath(QStringLiteral("KXW_codes.txt.xlsx")), &qsError);
    // The same code has 是 beside it in elsewhere.xlsx; an empty B2 shows that the mark was not
    // fetched through the link.
    QCOMPARE(text(cells, 1, 1), QString());
}

void tst_WorkbookMarks::placeToWork()
{
    // What people marking codes ask for, as openpyxl sees it, and in the
    // worksheet's XML what it does not read: the green corner Excel puts on
    // every code of digits, and the list's error alert.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString qsError;
    // Codes of digits only, the kind that the rule for numbers stored as text is meant for. Two of
    // them make three rows with the header.
    QVERIFY2(firstRun(dir.path(), "000123\n000456\n", &qsError), qPrintable(qsError));
    // One JSON object with a key per finding. The XML is searched as plain text, so the check
    // depends on how the attributes are written, quotes included. ensure_ascii=False leaves 是 and
    // 否 as they are in the output.
    const QString qsProgram = QStringLiteral(
        "import json, sys, zipfile, openpyxl\n"
        "book = openpyxl.load_workbook(sys.argv[1])\n"
        "sheet = book.worksheets[0]\n"
        "rules = sheet.data_validations.dataValidation\n"
        "xml = zipfile.ZipFile(sys.argv[1]).read('xl/worksheets/sheet1.xml').decode()\n"
        "print(json.dumps({\n"
        "    'filter': sheet.auto_filter.ref,\n"
        "    'printTitles': sheet.print_title_rows,\n"
        "    'list': [(r.type, r.formula1, str(r.sqref)) for r in rules],\n"
        "    'errorAlert': 'showErrorMessage=\"1\"' in xml,\n"
        "    'numberAsText': 'numberStoredAsText=\"1\"' in xml and 'sqref=\"A1:A1048576\"' in xml,\n"
        "    'creator': book.properties.creator,\n"
        "    'title': book.properties.title,\n"
        "}, ensure_ascii=False))\n");
    const Run python = runProgram(pythonProgram(), QString(),
                                  {QStringLiteral("-c"), qsProgram, dir.filePath(QStringLiteral("KXW_codes.txt.xlsx"))});
    QVERIFY2(python.iExitCode == 0, qPrintable(failureText(python)));
    // The filter spans both columns from the header to the last code: three rows, so A1:B3.
    const QJsonObject found = QJsonDocument::fromJson(python.qbaOut).object();
    // The header filters the rows and stands on every printed page.
    QCOMPARE(found.value(QStringLiteral("filter")).toString(), QStringLiteral("A1:B3"));
    QCOMPARE(found.value(QStringLiteral("printTitles")).toString(), QStringLiteral("$1:$1"));
    // 是 and 否 to pick in column B, which takes any other text too.
    const QJsonArray list = found.value(QStringLiteral("list")).toArray();
    // A single rule for the whole column, not one per row.
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.at(0).toArray().at(0).toString(), QStringLiteral("list"));
    QCOMPARE(list.at(0).toArray().at(1).toString(), QStringLiteral("\"是,否\""));
    // Starts below the header and runs to the last row a worksheet can have, so rows added by hand
    // get the choice too.
    QCOMPARE(list.at(0).toArray().at(2).toString(), QStringLiteral("B2:B1048576"));
    QVERIFY(found.value(QStringLiteral("numberAsText")).toBool());
    // Without the attribute, spreadsheets show no error for other text
    // (openpyxl alone reads it the other way).
    QVERIFY(!found.value(QStringLiteral("errorAlert")).toBool());
    // The list and the program, not the library's default.
    QCOMPARE(found.value(QStringLiteral("creator")).toString(), QStringLiteral("codesheet"));
    // The list's file name alone, without the folder it lies in.
    QCOMPARE(found.value(QStringLiteral("title")).toString(), QStringLiteral("codes.txt"));
}

QTEST_GUILESS_MAIN(tst_WorkbookMarks)
#include "tst_workbook_marks.moc"
