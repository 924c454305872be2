#ifndef KX_WORKBOOKCHECK_H
#define KX_WORKBOOKCHECK_H

#include <QVector>

class QIODevice;

// Whether a workbook the library reported as written is whole. The library
// keeps each worksheet in a temporary file and does not check those writes:
// a full temporary folder leaves rows out of a workbook it calls complete.
// Every part of the zip is inflated and checked against its size and
// checksum, every part but the worksheets is read as XML to its end, and
// each worksheet must end as XML ends and hold exactly the rows written to
// it.
namespace KX_WorkbookCheck {

// rowsPerSheet: the rows of worksheets 1, 2, ... in order, headers included.
bool isWhole(QIODevice &file, const QVector<qint64> &rowsPerSheet);

} // namespace KX_WorkbookCheck

#endif // KX_WORKBOOKCHECK_H
