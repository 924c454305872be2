#ifndef SWEEP_CASES_H
#define SWEEP_CASES_H

#include <QByteArray>
#include <QList>

class QRandomGenerator;
class QTextCodec;

// The roads from a list's bytes to text, each with its own broken input.
enum class ListKind {
    Utf8WithMark,    // one or two marks, valid and broken sequences
    Utf8WithoutMark, // UTF-8 if all of it is, else the locale's codec
    ChineseBytes,    // GBK and GB18030 characters, stray lead bytes
    Latin1Bytes,     // ASCII and any byte from 0x80 up, as Windows-1252 has them
    Utf16LE,         // pairs, lone halves of pairs, now and then an odd last byte
    Utf16BE,
    AnyBytes,
};
const ListKind aListKinds[] = {ListKind::Utf8WithMark, ListKind::Utf8WithoutMark, ListKind::ChineseBytes,
                               ListKind::Latin1Bytes,  ListKind::Utf16LE,         ListKind::Utf16BE,
                               ListKind::AnyBytes};
const char *listKindName(ListKind kind);

// A short list of that kind, lines of pieces chosen to sit next to each
// other, to line ends and to the list's end in every way.
QByteArray adversarialList(QRandomGenerator &random, ListKind kind);

// Lists for comparing the chunked converter with the reference decoder:
// the edge cases first, then iRandom generated lists in every encoding a list
// may come in, pLocale being the locale's codec. The same lists every time.
QList<QByteArray> sweepCases(QTextCodec *pLocale, int iRandom);

#endif // SWEEP_CASES_H
