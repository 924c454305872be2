#ifndef COMMAND_LINE_H
#define COMMAND_LINE_H

#include <QByteArrayList>
#include <QVector>

// An argc and argv that outlive the application object made from them, as
// QCoreApplication requires.
struct CommandLine
{
    explicit CommandLine(const QByteArrayList &qbalArgs)
        : qbalStorage(qbalArgs)
    {
        for (QByteArray &qbaArg : qbalStorage)
            qvPointers.append(qbaArg.data());
        iArgc = qvPointers.size();
        qvPointers.append(nullptr);
    }
    QByteArrayList qbalStorage;
    QVector<char *> qvPointers;
    int iArgc = 0;
};

#endif // COMMAND_LINE_H
