#include "KX_WorkbookCheck.h"

#include "KX_WorkbookReader.h"

#include <QByteArray>
#include <QHash>
#include <QIODevice>

namespace KX_WorkbookCheck {

bool isWhole(QIODevice &file, const QVector<qint64> &rowsPerSheet)
{
    KX_WorkbookReader reader(file);
    if (!reader.open() || reader.sheetCount() != rowsPerSheet.size())
        return false;
    QHash<QString, int> sheets;
    for (int iSheet = 0; iSheet < reader.sheetCount(); ++iSheet) {
        if (!reader.isWorksheet(iSheet))
            return false;
        sheets.insert(reader.sheetPart(iSheet), iSheet);
    }
    const QStringList qslParts = reader.partNames();
    for (const QString &qsPart : qslParts) {
        // Directory entries aside, every part is XML.
        if (qsPart.endsWith(QLatin1Char('/')))
            continue;
        const auto it = sheets.constFind(qsPart);
        if (it == sheets.cend()) {
            if (!reader.readPart(qsPart))
                return false;
            continue;
        }
        // A worksheet of millions of rows is counted, not parsed: its rows
        // and its end are what the library may leave out.
        qint64 iRows = 0;
        QByteArray qbaEnd;
        if (!reader.scanPart(qsPart, QByteArrayLiteral("</row>"), &iRows, &qbaEnd)
            || iRows != rowsPerSheet.at(*it) || !qbaEnd.trimmed().endsWith("</worksheet>"))
            return false;
    }
    return true;
}

} // namespace KX_WorkbookCheck
