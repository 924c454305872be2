#ifndef RANDOM_INPUTS_H
#define RANDOM_INPUTS_H

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Comparisons with a reference on seeded random inputs, quick by default;
// CODESHEET_REFERENCE_SCALE multiplies how many are drawn (the fuzz label
// runs them twenty times over).

inline int randomInputCount(int iQuick)
{
    return iQuick * qMax(1, qEnvironmentVariableIntValue("CODESHEET_REFERENCE_SCALE"));
}

struct RandomComparison
{
    int iCompared = 0;
    int iDiffering = 0;
    // The smallest differing input found, made smaller while it still
    // differs, and what the check said about it.
    QByteArray qbaMinimal;
    QString qsDifference;

    QString failure() const
    {
        return QStringLiteral("%1 of %2 inputs differ from the reference; the smallest that does: %3\n%4")
            .arg(iDiffering)
            .arg(iCompared)
            .arg(QString::fromLatin1(qbaMinimal.toHex(' ')), qsDifference);
    }
};

// draw() gives the next input; check(input) an empty string where it agrees
// with the reference, otherwise the difference. An input is made smaller by
// whole units of iUnit bytes (2 for UTF-16, which an odd byte would shift).
template<typename Draw, typename Check>
RandomComparison compareOnRandomInputs(int iCount, Draw draw, Check check, int iUnit = 1)
{
    RandomComparison comparison;
    for (; comparison.iCompared < iCount; ++comparison.iCompared) {
        const QByteArray qbaInput = draw();
        if (check(qbaInput).isEmpty())
            continue;
        if (comparison.iDiffering++ == 0 || qbaInput.size() < comparison.qbaMinimal.size())
            comparison.qbaMinimal = qbaInput;
    }
    if (comparison.iDiffering == 0)
        return comparison;
    // Runs of up to four bytes, so that whole sequences go at once.
    for (int iRun = 4; iRun >= iUnit; iRun -= iUnit) {
        for (int i = 0; i + iRun <= comparison.qbaMinimal.size();) {
            const QByteArray qbaShorter = QByteArray(comparison.qbaMinimal).remove(i, iRun);
            if (!check(qbaShorter).isEmpty())
                comparison.qbaMinimal = qbaShorter;
            else
                i += iUnit;
        }
    }
    comparison.qsDifference = check(comparison.qbaMinimal);
    return comparison;
}

#endif // RANDOM_INPUTS_H
