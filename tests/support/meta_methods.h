#ifndef META_METHODS_H
#define META_METHODS_H

#include <QStringList>

class QObject;
struct QMetaObject;

// The methods a class adds to its meta-object, in order, one line each:
// "signal public name(Type1,Type2) (name1,name2)". Parameter names are part of
// what a meta-object promises to callers that invoke by name.
QStringList ownMethods(const QMetaObject &meta);

// What pObject->qt_metacast() must give for a row that expects "self" (the
// object), "... part" (pPart, a base that is no QObject) or anything else
// (null); the class name null where qbaClassName is.
void *metacastOf(QObject *pObject, const QByteArray &qbaClassName);
void *expectedMetacast(QObject *pObject, void *pPart, const QString &qsExpected);

#endif // META_METHODS_H
