#ifndef ZELUPDATER_H
#define ZELUPDATER_H

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QNetworkReply;

// Asks the update service whether a newer version of the program exists.
// One request at a time: a call while one runs is dropped. The answer is a
// small XML document listing the current version per platform; the checker
// reads it, compares the offered version with its own and tells the result
// by signal. Nothing but that document is ever accepted: any other answer is
// logged and dropped, nothing is saved or opened.
//
// The main window holds one checker and decides what the user sees; the
// helpers at the bottom are its side of the check (the question, the
// "Remind later" and "Ignore" choices it stores).
class ZelUpdater : public QObject
{
    Q_OBJECT

public:
    // The largest answer that is read; a longer one is dropped.
    static constexpr qint64 MAX_ANSWER_SIZE = 1024 * 1024;
    // Nor one nested deeper or with more elements: the document lists a
    // few systems three levels deep.
    static constexpr int MAX_ANSWER_DEPTH = 16;
    static constexpr int MAX_ANSWER_ELEMENTS = 4096;
    // "Remind later" keeps automatic checks quiet this many days.
    static constexpr int REMIND_LATER_DAYS = 7;
    // The longest a check may take from its request to the answer's end;
    // one still running then is aborted. The answer is a few kilobytes.
    static constexpr int ANSWER_TIMEOUT_MS = 60000;

    explicit ZelUpdater(QObject *parent = nullptr);
    ~ZelUpdater() override;

    // Starts a GET request for the address; ignored while one runs.
    void download(const QString &address);
    // Asks the update service (checkAddress()); false when none is set, which
    // a manual check logs.
    bool checkForNewVersion(bool manualCheck);
    bool isBusy() const { return m_busy; }
    // The deadline of the requests started from now on, in ms.
    void setAnswerTimeout(int ms) { m_answerTimeout = ms; }

    // <General/UpdateBaseUrl>/vesquor/updates.php?version=<own version>, or
    // empty when no update service is set (the check is off).
    static QString checkAddress();

    // The window's side. Whether the offered version may be put to the user
    // now: a manual check always may; an automatic one not within the days
    // after "Remind later" nor for a version the user ignored. Logs why not.
    static bool mayAskAbout(const QString &version, bool manualCheck);
    // Runs the question "A new version available" and acts on the answer:
    // "Update" hands the address to the desktop's browser (http and https
    // only), "Remind later" and "Ignore" (also closing the box) store
    // today's date for the version.
    static void askAboutUpdate(const QString &version, const QString &description, const QString &url);
    // The box telling a manual check that there is nothing newer.
    static void tellNoUpdate(const QString &version);

    // Compares two three-part versions part by part as numbers; false for
    // either not being three numeric parts (valid then says which).
    static bool isNewer(const QString &own, const QString &offered, bool *valid = nullptr);

signals:
    void updateAvailable(QString version, QString description, QString url);
    void updateUnavailable(QString version, QString description, QString url);
    void startDownload();
    void downloadProgress(int percent);
    void stopDownload();

public slots:
    void downloadProgress(qint64 received, qint64 total);
    void downloadFinished(QNetworkReply *reply);
    void downloadAborted();

private:
    void readUpdateDocument(const QByteArray &document);
    void compareVersions(const QString &version, const QString &description, const QString &url);

    QNetworkAccessManager m_manager;
    QPointer<QNetworkReply> m_reply;
    int m_highestPercent = 0;
    // The running answer outgrew MAX_ANSWER_SIZE and was cut off.
    bool m_tooLarge = false;
    bool m_busy = false;
    int m_answerTimeout = ANSWER_TIMEOUT_MS;
    // Runs while a request does; its end aborts the request.
    QTimer m_answerDeadline;
    // The running request outlived its deadline and was cut off.
    bool m_timedOut = false;
};

#endif // ZELUPDATER_H
