#include "expected_texts.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

// A resource of a static library is linked in only where it is asked for.
static void initExpectedTexts()
{
    Q_INIT_RESOURCE(expected_texts);
}

namespace {

QJsonObject messageTable()
{
    initExpectedTexts();
    QFile table(QStringLiteral(":/messages.json"));
    if (!table.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(table.readAll()).object().value(QStringLiteral("messages")).toObject();
}

} // namespace

QString expectedText(const char *pszKey, std::initializer_list<std::pair<const char *, QString>> values)
{
    static const QJsonObject messages = messageTable();
    const QJsonValue message = messages.value(QLatin1String(pszKey));
    if (!message.isString()) {
        QTest::qFail(qPrintable(QStringLiteral("no message %1 in tests/messages.json").arg(QLatin1String(pszKey))),
                     __FILE__, __LINE__);
        return QString();
    }
    QString qsText = message.toString();
    for (const auto &value : values) {
        const QString qsPlace = QLatin1Char('{') + QLatin1String(value.first) + QLatin1Char('}');
        if (!qsText.contains(qsPlace))
            QTest::qFail(qPrintable(QStringLiteral("message %1 names no %2").arg(QLatin1String(pszKey), qsPlace)),
                         __FILE__, __LINE__);
        qsText.replace(qsPlace, value.second);
    }
    return qsText;
}
