#ifndef SWEEP_CASES_H
#define SWEEP_CASES_H

#include <QByteArray>
#include <QList>

class QTextCodec;

// Lists for comparing the chunked converter with the whole-file conversion:
// the edge cases first, then iRandom generated lists in every encoding a list
// may come in, pLocale being the locale's codec. The same lists every time.
QList<QByteArray> sweepCases(QTextCodec *pLocale, int iRandom);

#endif // SWEEP_CASES_H
