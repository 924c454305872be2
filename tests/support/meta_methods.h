#ifndef META_METHODS_H
#define META_METHODS_H

#include <QStringList>

struct QMetaObject;

// The methods a class adds to its meta-object, in order, one line each:
// "signal public name(Type1,Type2) (name1,name2)". Parameter names are part of
// what a meta-object promises to callers that invoke by name.
QStringList ownMethods(const QMetaObject &meta);

#endif // META_METHODS_H
