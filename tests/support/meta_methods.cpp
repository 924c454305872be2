#include "meta_methods.h"

#include <QMetaMethod>
#include <QMetaObject>
#include <QObject>

QStringList ownMethods(const QMetaObject &meta)
{
    QStringList qslMethods;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        const char *pszKind = method.methodType() == QMetaMethod::Signal ? "signal" : "slot";
        const char *pszAccess = method.access() == QMetaMethod::Private ? "private" : "public";
        QStringList qslNames;
        for (const QByteArray &qbaName : method.parameterNames())
            qslNames.append(QString::fromLatin1(qbaName));
        qslMethods.append(QStringLiteral("%1 %2 %3 (%4)")
                              .arg(QLatin1String(pszKind), QLatin1String(pszAccess),
                                   QString::fromLatin1(method.methodSignature()), qslNames.join(QLatin1Char(','))));
    }
    return qslMethods;
}

void *metacastOf(QObject *pObject, const QByteArray &qbaClassName)
{
    return pObject->qt_metacast(qbaClassName.isNull() ? nullptr : qbaClassName.constData());
}

void *expectedMetacast(QObject *pObject, void *pPart, const QString &qsExpected)
{
    if (qsExpected == QLatin1String("self"))
        return pObject;
    return qsExpected.endsWith(QLatin1String("part")) ? pPart : nullptr;
}
