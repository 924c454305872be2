// A minimal program on the console framework whose first argument names what
// it emits, so that tests can compare what reaches standard output.
#include "KX_Console.h"
#include "support/test_files.h"

#include <QMetaObject>

namespace {

class Probe : public KX_Console
{
public:
    Probe(int &argc, char **argv)
        : KX_Console(argc, argv)
    {
        // Not connected yet: must never reach the console.
        emit sendOutputMessage(QStringLiteral("constructor\n"));
    }

    void prepareRun() override
    {
        if (scenario() == QLatin1String("startup"))
            emit sendOutputMessage(QStringLiteral("prepareRun\n"));
    }

    void run() override
    {
        const QString qsScenario = scenario();
        const QString qsProduct = QStringLiteral("Product");
        const QString qsRights = QStringLiteral("(c) Maker");
        if (qsScenario == QLatin1String("startup")) {
            emit sendOutputMessage(QStringLiteral("run\n"));
        } else if (qsScenario == QLatin1String("empty")) {
            emit sendOutputMessage(QString());
        } else if (qsScenario == QLatin1String("lines")) {
            sendOutputLineMessage(QString());
            sendOutputLineMessage(QStringLiteral("ends with a line feed\n"));
            emit sendOutputMessage(QStringLiteral("joined "));
            emit sendOutputMessage(QStringLiteral("to the next\n"));
        } else if (qsScenario == QLatin1String("non-ascii")) {
            sendOutputLineMessage(QString::fromUtf8("\xe6\x88\x90\xe5\x8a\x9f \xf0\x9f\x98\x80"));
        } else if (qsScenario == QLatin1String("astral")) {
            sendOutputLineMessage(QStringLiteral("\U00010000 \U00020000 \U0010FFFF"));
        } else if (qsScenario == QLatin1String("utf8-edges")) {
            emit sendOutputMessage(utf8EdgeText());
            emit sendOutputMessage(QStringLiteral("after"));
        } else if (qsScenario == QLatin1String("banner")) {
            showVersionInfo(qsProduct, qsRights, QString(), QStringLiteral("Jan 16 2020"), QStringLiteral("17:00:59"));
        } else if (qsScenario == QLatin1String("banner-description")) {
            showVersionInfo(qsProduct, qsRights, QStringLiteral("Turns lists into sheets"),
                            QStringLiteral("Jan 16 2020"), QStringLiteral("17:00:59"));
        } else if (qsScenario == QLatin1String("banner-empty-texts")) {
            showVersionInfo(QString(), QString(), QString(), QString(), QStringLiteral("17:00:59"));
        } else if (qsScenario == QLatin1String("banner-marker-date")) {
            showVersionInfo(qsProduct, qsRights, QString(), QStringLiteral("Jan %1 20%2"), QStringLiteral("17:00:59"));
        } else if (qsScenario == QLatin1String("banner-meta-2")) {
            QMetaObject::invokeMethod(this, "showVersionInfo", Q_ARG(QString, qsProduct), Q_ARG(QString, qsRights));
        } else if (qsScenario == QLatin1String("banner-meta-3")) {
            QMetaObject::invokeMethod(this, "showVersionInfo", Q_ARG(QString, qsProduct), Q_ARG(QString, qsRights),
                                      Q_ARG(QString, QStringLiteral("Description")));
        } else if (qsScenario == QLatin1String("banner-meta-4")) {
            QMetaObject::invokeMethod(this, "showVersionInfo", Q_ARG(QString, qsProduct), Q_ARG(QString, qsRights),
                                      Q_ARG(QString, QString()), Q_ARG(QString, QStringLiteral("Feb  2 2021")));
        }
        QCoreApplication::exit(0);
    }

private:
    QString scenario() const { return getArguments().value(1); }
};

} // namespace

int main(int argc, char **argv)
{
    Probe app(argc, argv);
    return app.exec();
}
