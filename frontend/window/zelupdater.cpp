/*
 * Fetches a small XML document over HTTP, picks the entry for the running platform, compares its
 * version with the program's own and reports the outcome by signal. Control runs from
 * checkForNewVersion() through download() to downloadFinished(), then readUpdateDocument() and
 * compareVersions(), with the event loop between request and answer. The busy flag, the deadline
 * timer and the two cut-off flags belong to the one running request, so download() resets them
 * before it starts the next. The static functions at the end use no checker object: they share
 * only the choices stored per version in the settings.
 */
#include "zelupdater.h"

#include "appversion.h"
#include "logger.h"
#include "zelsafexmlreader.h"
#include "zelsettings.h"

#include <QAbstractButton>
#include <QDate>
#include <QDesktopServices>
#include <QDomDocument>
#include <QDomElement>
#include <QMessageBox>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QUrl>

namespace {

// Both groups use the offered version as key and a date as value, so a choice covers that one
// version and a later release is asked about afresh. Renaming a group would lose the choices
// already stored.
const QString delayedGroup = QStringLiteral("UpdateDelayed");
const QString rejectedGroup = QStringLiteral("UpdateRejected");

// A version is three parts separated by "."; each must be a number.
bool splitVersion(const QString &version, QList<quint64> &parts)
{
    // Empty parts are kept so that a doubled or trailing dot still counts: "1..3" gives three
    // texts and then fails on the empty one, where skipping it would leave two.
    const QStringList texts = version.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (texts.size() != 3)
        return false;
    parts.clear();
    for (const QString &text : texts) {
        bool ok = false;
        // Digits only: toULongLong would also take "+1" or " 1".
        for (const QChar c : text) {
            // isDigit() also accepts the digits of other scripts, hence the extra ASCII limit.
            if (!c.isDigit() || c.unicode() > 0x7f)
                return false;
        }
        // An empty part passes the digit loop untouched and is refused here, as is a number too
        // large for 64 bits. The list may then hold the parts read before it, so callers must look
        // at the result first.
        const quint64 value = text.toULongLong(&ok);
        if (!ok)
            return false;
        parts.append(value);
    }
    return true;
}

} // namespace

ZelUpdater::ZelUpdater(QObject *parent)
    : QObject(parent)
{
    connect(&m_manager, &QNetworkAccessManager::finished, this, &ZelUpdater::downloadFinished);
    // A service that accepts and never answers, or sends its answer a byte at
    // a time, would keep the check running for ever, and every later check
    // would be dropped while it runs.
    m_answerDeadline.setSingleShot(true);
    // The timer is started once per request and not restarted by arriving bytes, so it limits the
    // whole transfer and not a pause in it.
    connect(&m_answerDeadline, &QTimer::timeout, this, [this] {
        if (!m_reply)
            return;
        // Set before abort(), because the finished signal can run downloadFinished() inside that
        // call, and the flag is what tells it the reason.
        m_timedOut = true;
        m_reply->abort();
    });
}

ZelUpdater::~ZelUpdater()
{
    // Done in the destructor's body, while the timer, the flags and the manager still exist for a
    // downloadFinished() that abort() may trigger.
    if (m_reply)
        m_reply->abort();
}

QString ZelUpdater::checkAddress()
{
    QString base = ZelSettings::updateBaseUrl().trimmed();
    // The path added below starts with its own slash. A setting of nothing but slashes shrinks to
    // empty and so counts as no service set.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (base.isEmpty())
        return QString();
    return base + QStringLiteral("/vesquor/updates.php?version=") + ZelAppVersion();
}

bool ZelUpdater::checkForNewVersion(bool manualCheck)
{
    const QString address = checkAddress();
    if (address.isEmpty()) {
        if (manualCheck)
            Logger::error(
                QStringLiteral("Update check failed: no update service is set (General/UpdateBaseUrl)"));
        return false;
    }
    download(address);
    // True says that an address was set, not that a request began: download() drops the call while
    // another one runs.
    return true;
}

void ZelUpdater::download(const QString &address)
{
    if (m_busy)
        return;
    m_busy = true;
    m_tooLarge = false;
    m_timedOut = false;
    m_answerDeadline.start(m_answerTimeout);
    m_reply = m_manager.get(QNetworkRequest(QUrl(address)));
    m_highestPercent = 0;
    // Connected for each reply, as each request gets a new one. The overload must be named because
    // a signal with an int parameter shares the slot's name.
    connect(m_reply.data(), &QNetworkReply::downloadProgress, this,
        qOverload<qint64, qint64>(&ZelUpdater::downloadProgress), Qt::UniqueConnection);
    emit startDownload();
}

void ZelUpdater::downloadProgress(qint64 received, qint64 total)
{
    // The answer is held in memory until it ends: one that grows past the
    // cap is cut off here, as the bytes arrive.
    if ((received > MAX_ANSWER_SIZE || total > MAX_ANSWER_SIZE) && m_reply && !m_tooLarge) {
        m_tooLarge = true;
        m_reply->abort();
        return;
    }
    // The total is -1 while the length is unknown, and no percentage is given then. With 512 of
    // 2048 bytes the result is 25; a report that does not raise the highest value so far is
    // dropped, so listeners see only rising numbers.
    if (total > 0) {
        const int percent = int(double(received) * 100.0 / double(total));
        if (percent > m_highestPercent) {
            m_highestPercent = percent;
            Logger::message(
                QStringLiteral("Progress: %1/%2 (%3%)").arg(received).arg(total).arg(m_highestPercent));
            emit downloadProgress(m_highestPercent);
        }
    }
    // Tells only that the bytes have ended; whether the answer is usable is decided later in
    // downloadFinished().
    if (received == total)
        emit stopDownload();
}

void ZelUpdater::downloadFinished(QNetworkReply *reply)
{
    // Cleared before any signal goes out, so a slot that reacts to one can start the next check.
    m_busy = false;
    m_answerDeadline.stop();
    // Deleted later, not here, since this slot runs from a signal of the reply itself and the
    // reply is still read below.
    reply->deleteLater();
    if (reply == m_reply)
        m_reply = nullptr;

    // The two cut-off flags are tested before the general error: an aborted reply also carries an
    // error, whose text would hide the real reason.
    if (m_timedOut) {
        m_timedOut = false;
        Logger::error(
            QStringLiteral("Update check failed: no complete answer within %1 ms").arg(m_answerTimeout));
        emit stopDownload();
        return;
    }

    // A transfer that failed never reached its total: the progress window
    // is told it ended all the same, or it would stay open.
    if (m_tooLarge) {
        m_tooLarge = false;
        Logger::error(
            QStringLiteral("Update check failed: the answer is larger than %1 bytes").arg(MAX_ANSWER_SIZE));
        emit stopDownload();
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        Logger::error(QStringLiteral("Update check failed: ") + reply->errorString());
        emit stopDownload();
        return;
    }

    const QString contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    Logger::message(QStringLiteral("Reply from: ") + reply->url().toString());
    Logger::message(QStringLiteral("Content Type: ") + contentType);

    // Only the update document is ever taken; anything else (an installer,
    // a web page) is neither saved nor opened.
    if (!contentType.contains(QLatin1String("xml"))) {
        Logger::error(QStringLiteral("Update check failed: the answer is not an update document"));
        return;
    }
    // One byte beyond the cap is requested to tell a full-size answer from a longer one: 1048576
    // bytes pass, while 1048577 are refused without reading the rest.
    const QByteArray document = reply->read(MAX_ANSWER_SIZE + 1);
    if (document.size() > MAX_ANSWER_SIZE) {
        Logger::error(
            QStringLiteral("Update check failed: the answer is larger than %1 bytes").arg(MAX_ANSWER_SIZE));
        return;
    }
    readUpdateDocument(document);
}

void ZelUpdater::downloadAborted()
{
    if (m_reply) {
        m_reply->abort();
        Logger::message(QStringLiteral("Download aborted"));
    }
}

void ZelUpdater::readUpdateDocument(const QByteArray &document)
{
    // Read with name-space processing; the answer is a few elements two
    // levels deep, so a deeper or wider one is refused before a tree is built.
    const ZelSafeXmlReader::Limits limits { MAX_ANSWER_SIZE, MAX_ANSWER_DEPTH, MAX_ANSWER_ELEMENTS,
        ZelSafeXmlReader::Namespaces::Processed, ZelSafeXmlReader::Doctype::BareAccepted };
    QDomDocument dom;
    QString errorMessage;
    int errorLine = 0;
    int errorColumn = 0;
    if (!ZelSafeXmlReader::readTree(document, limits, &dom, &errorMessage, &errorLine, &errorColumn)) {
        Logger::error(QStringLiteral("XML error: ") + errorMessage + QStringLiteral(" (line ")
            + QString::number(errorLine) + QStringLiteral(", column ") + QString::number(errorColumn)
            + QLatin1Char(')'));
        return;
    }

    const QDomElement root = dom.documentElement();
    if (root.tagName() != QLatin1String("vesquor")) {
        Logger::error(QStringLiteral("XML error: wrong product"));
        return;
    }

    QDomElement system = root.firstChildElement(QStringLiteral("system"));
    if (system.isNull()) {
        Logger::error(QStringLiteral("XML error: unable to find system tags!"));
        return;
    }
    const QString ownSystem = ZelAppSystem().toLower();
    // The first entry whose name matches wins, ignoring case. An entry without a name is treated
    // as "unknown", and running out of siblings leaves a null element for the test below.
    while (!system.isNull()) {
        if (system.attribute(QStringLiteral("name"), QStringLiteral("unknown")).toLower() == ownSystem)
            break;
        system = system.nextSiblingElement(QStringLiteral("system"));
    }
    if (system.isNull()) {
        Logger::error(QStringLiteral("XML error: system tag have wrong data"));
        return;
    }

    const QDomElement version = system.firstChildElement(QStringLiteral("version"));
    const QDomElement download = system.firstChildElement(QStringLiteral("download"));
    const QDomElement description = system.firstChildElement(QStringLiteral("description"));
    if (version.isNull() || download.isNull() || description.isNull()) {
        Logger::error(QStringLiteral("XML error: incomplete data"));
        return;
    }
    // The version text is passed on untrimmed, so a blank around the number makes splitVersion()
    // refuse it. A missing url attribute becomes an empty string, which askAboutUpdate() will not
    // open.
    compareVersions(version.text(), description.text(), download.attribute(QStringLiteral("url")));
}

bool ZelUpdater::isNewer(const QString &own, const QString &offered, bool *valid)
{
    QList<quint64> ownParts;
    QList<quint64> offeredParts;
    const bool ok = splitVersion(own, ownParts) && splitVersion(offered, offeredParts);
    if (valid)
        *valid = ok;
    // Compared as numbers: as texts "100" would sort before "32".
    return ok && ownParts < offeredParts;
}

void ZelUpdater::compareVersions(const QString &version, const QString &description, const QString &url)
{
    Logger::message(
        QStringLiteral("Check version: ") + version + QStringLiteral(" (") + url + QLatin1Char(')'));
    bool valid = false;
    const bool newer = isNewer(ZelAppVersion(), version, &valid);
    // A malformed version on either side ends the check with a log line and neither result signal.
    // An equal or older offer is reported as unavailable.
    if (!valid) {
        Logger::message(QStringLiteral("Wrong version format"));
        return;
    }
    if (newer)
        emit updateAvailable(version, description, url);
    else
        emit updateUnavailable(version, description, url);
}

bool ZelUpdater::mayAskAbout(const QString &version, bool manualCheck)
{
    if (manualCheck)
        return true;
    const QDate delayed = ZelSettings::value(version, QVariant(), delayedGroup).toDate();
    // Without a stored entry the date is invalid and the delay is skipped. With a delay of 7 days,
    // a choice made on the 3rd gives the 10th: the 9th is still quiet, and the 10th may ask again.
    if (delayed.isValid()) {
        const QDate remindAfter = delayed.addDays(REMIND_LATER_DAYS);
        if (remindAfter > QDate::currentDate()) {
            Logger::message(QStringLiteral("Remind after ") + remindAfter.toString(Qt::TextDate));
            return false;
        }
    }
    // Only the presence of an entry counts; its date is not looked at, so a rejection does not
    // expire.
    if (ZelSettings::value(version, QVariant(), rejectedGroup).isValid()) {
        Logger::message(QStringLiteral("This version is rejected"));
        return false;
    }
    return true;
}

void ZelUpdater::askAboutUpdate(const QString &version, const QString &description, const QString &url)
{
    Logger::message(QStringLiteral("New version available:\n  Version:      ") + version
        + QStringLiteral("\n  Description:  ") + description + QStringLiteral("\n  Download URL: ") + url);

    QMessageBox box(QMessageBox::Question, QObject::tr("A new version available"),
        QObject::tr("There is a new version of Corvane available for download.\nYour version: ")
            + ZelAppVersion() + QObject::tr("\nNew version: ") + version + QObject::tr("\nDescription: ")
            + description + QObject::tr("\n\nDo you want to update now?"));
    // The version and description come from the network: shown as text.
    box.setTextFormat(Qt::PlainText);
    QAbstractButton *update = box.addButton(QObject::tr("Update"), QMessageBox::YesRole);
    QAbstractButton *later = box.addButton(QObject::tr("Remind later"), QMessageBox::NoRole);
    box.addButton(QObject::tr("Ignore"), QMessageBox::RejectRole);
    // Blocks until the box is closed, while its own event loop keeps running the program's other
    // events.
    box.exec();

    const QAbstractButton *clicked = box.clickedButton();
    // Nothing is stored for this choice, so an automatic check may ask again for as long as the
    // older version is running.
    if (clicked == update) {
        Logger::message(QStringLiteral("Updating..."));
        // The installer is the browser's to fetch and the user's to run; an
        // address of any other kind (a local file, a script) is opened nowhere.
        const QUrl address(url);
        const QString scheme = address.scheme().toLower();
        if (address.isValid() && !address.host().isEmpty()
            && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
            if (!QDesktopServices::openUrl(address))
                Logger::error(QStringLiteral("Error opening address: ") + url);
        } else {
            Logger::error(QStringLiteral("Update address refused: ") + url);
        }
    } else if (clicked == later) {
        Logger::message(QStringLiteral("Remind later"));
        // Overwrites an earlier date for the same version, so each postponement starts the full
        // delay again.
        ZelSettings::setValue(version, QDate::currentDate(), delayedGroup);
    } else {
        // The reject button also answers Escape and the frame's close button.
        Logger::message(QStringLiteral("Ignore this update"));
        ZelSettings::setValue(version, QDate::currentDate(), rejectedGroup);
    }
}

void ZelUpdater::tellNoUpdate(const QString &version)
{
    QMessageBox box(QMessageBox::Information, QObject::tr("There is no new version available"),
        QObject::tr("You're using the latest version.\nLast released version: ") + version
            + QObject::tr("\nYour version: ") + ZelAppVersion(),
        QMessageBox::Ok);
    // By default the box guesses the format and would render markup found in the version string.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
