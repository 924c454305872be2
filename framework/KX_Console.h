#ifndef KX_CONSOLE_H
#define KX_CONSOLE_H

#include "kx_common.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

class QTextEncoder;
class QTranslator;

// Base of the maker's console programs: keeps the arguments as text, loads the
// framework's Chinese translation under a Chinese locale, and once the event
// loop runs connects console output and calls prepareRun() and run().
class KX_Console : public QCoreApplication, public kx_common
{
    Q_OBJECT
public:
    KX_Console(int &argc, char **argv);
    ~KX_Console() override;

    // The process arguments, program path first, decoded with the locale's
    // codec. Qt's own debugger option never appears here.
    const QStringList &getArguments() const;

    virtual void retranslate();
    virtual void loadTranslators();
    virtual void unloadTranslators();
    virtual void prepareRun();
    virtual void run();

    static QString buildDate();
    static QString buildTime();

signals:
    void sendOutputMessage(const QString &qsMessage);
    void startSignal();

private slots:
    void startSlot();
    void showOutputMessage(const QString &qsMessage);

public slots:
    void showVersionInfo(const QString &qsProductName, const QString &qsCopyRightText,
                         const QString &qsProductDescription = QString(),
                         const QString &qsDate = KX_Console::buildDate(),
                         const QString &qsTime = KX_Console::buildTime());
    void sendOutputLineMessage(const QString &qsMessage);

public:
    // Writes the messages that wait, where standard output is no console.
    void flushOutput();

protected:
    // Derived programs may add translation files of their own before they
    // call loadTranslators().
    QStringList &translationFiles() { return m_qslTranslationFiles; }
    const QVector<QTranslator *> &translators() const { return m_qvTranslators; }

private:
    void installTranslators();
    void dropTranslators();

    QStringList m_qslArguments;
    // Standard output for the whole run: every message is encoded and handed
    // to the system at once, with no stream set up per message.
    int m_iConsoleOutput = -1;
    std::unique_ptr<QTextEncoder> m_pConsoleEncoder;
    bool m_bWideConsole = false;
    bool m_bUtf8Console = false;
    // The last message's bytes; its buffer serves the next one.
    QByteArray m_qbaConsoleBytes;
    QVector<QTranslator *> m_qvTranslators;
    QStringList m_qslTranslationFiles;
};

#endif // KX_CONSOLE_H
