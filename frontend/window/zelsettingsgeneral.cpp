/*
 * Fills the frontend's boxes from ZelSettings at construction and asks the server for five more
 * values, which arrive later through executeTask() and are matched to their boxes by position.
 * m_arrived records which positions came, and save() sends just those, so serverKeys(), the
 * ServerValue enum and the array built in save() must keep one order. The uninstall button is
 * separate from all this: it runs the remover program after a confirmation.
 */
#include "zelsettingsgeneral.h"

#include "logger.h"
#include "processutils.h"
#include "ui_zelsettingsgeneral.h"
#include "zellibraryinfodialog.h"
#include "zelsettings.h"
#include "zelstream.h"
#include "zeltask.h"
#include "zeltaskmanager.h"
#include "zeltasktype.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QMutexLocker>
#include <QPushButton>

namespace {

// Holds the path given to setRemoverPath(); while it is empty, removerPath() falls back to the
// program's own folder.
QString &removerOverride()
{
    static QString path;
    return path;
}

// A key the server never stored comes back as an empty value; the box then
// shows what the server does without it.
bool flagOf(const QVariant &value, bool serverDefault)
{
    // A stored false wins over a default of true; the default counts only for an invalid QVariant.
    return value.isValid() ? value.toBool() : serverDefault;
}

// Every album is gapless by the server's switch when the value has the
// all-albums bit, and also at the server's own default: 1 (an old store) or
// nothing stored at all.
bool allGaplessOf(const QVariant &value)
{
    if (!value.isValid())
        return true;
    // A value that does not convert to a number becomes 0 and reads as off, unlike a value that
    // was never stored.
    const uint toggle = value.toUInt();
    return toggle == 1 || (toggle & ZelAlbum::gfAllGapless) != 0;
}

} // namespace

const std::array<QString, ZelSettingsGeneral::SERVER_VALUES> &ZelSettingsGeneral::serverKeys()
{
    // The position is the link between key and box: index 3 is "ToggleGapless" here and
    // svToggleGapless in the enum. A new key needs its enum value, SERVER_VALUES, a case in
    // applyServerValues() and an entry in save().
    static const std::array<QString, SERVER_VALUES> keys { QStringLiteral("EmbedTags"),
        QStringLiteral("ShowServersDebugLogs"), QStringLiteral("AutoDownloadCovers"),
        QStringLiteral("ToggleGapless"), QStringLiteral("MakeAlbumArtistSameArtis") };
    return keys;
}

ZelSettingsGeneral::ZelSettingsGeneral(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui_ZelSettingsGeneral)
{
    ui->setupUi(this);
    // An explicit hide() keeps the page from appearing along with its parent; the dialog shows one
    // page at a time.
    hide();
    // Kept ready for the library summaries; nothing on this page opens it.
    m_libraryInfo = new ZelLibraryInfoDialog(this);
    m_libraryInfo->hide();

    connect(ui->btUninstall, &QPushButton::clicked, this, &ZelSettingsGeneral::uninstall);
    // Connected before load(), so that a server value which changes the tag box also updates the
    // warning box.
    connect(ui->cbEmbedInfo, &QCheckBox::stateChanged, this, &ZelSettingsGeneral::changeEmbedWarningCB);
    // Without a remover the button could only fail.
    const QFileInfo remover(removerPath());
    if (!remover.isFile() || !remover.isExecutable())
        ui->btUninstall->hide();

    ui->checkBoxQuickStart->setChecked(ZelSettings::showQuickStart());
    ui->checkBoxAutostart->setChecked(ZelSettings::autostart());
    ui->checkBoxShowCoverWarnings->setChecked(ZelSettings::coverArtSizeWarning());
    ui->checkBoxShowEmbedTagsWarning->setChecked(ZelSettings::embedTagWarning());
    ui->cbStopOnExit->setChecked(ZelSettings::stopLocalServerOnExit());
    ui->cbEnableClientLogs->setChecked(ZelSettings::showFrontendDebugLogs());
    ui->cbSelectedSongOnly->setChecked(ZelSettings::playSelectedSongOnly());
    ZelSettings::syncAutostart(ZelSettings::autostart());

    load();
}

ZelSettingsGeneral::~ZelSettingsGeneral()
{
    delete ui;
}

QString ZelSettingsGeneral::removerPath()
{
    if (!removerOverride().isEmpty())
        return removerOverride();
    return QCoreApplication::applicationDirPath() + QStringLiteral("/remover");
}

void ZelSettingsGeneral::setRemoverPath(const QString &path)
{
    removerOverride() = path;
}

void ZelSettingsGeneral::load()
{
    for (QCheckBox *box :
        { ui->cbEmbedInfo, ui->cbToggleGapless, ui->cbEnableServerLogs, ui->cbAutoDownloadCovers })
        box->setEnabled(false);
    const auto &keys = serverKeys();
    // The reply reaches executeTask() as a bare list of values without their keys, so the order
    // sent here decides what each one means.
    ZelTaskManager::instance()->addGetServerSettingsTask(QStringList(keys.begin(), keys.end()), listenerId());
}

void ZelSettingsGeneral::executeTask(ZelTask *task, QDataStream *stream)
{
    QList<QVariant> values;
    {
        // The lock covers reading the stream and setting the status. It ends with this block,
        // before applyServerValues() changes boxes and so sets off their signals.
        QMutexLocker locker(&task->mutex);
        const bool ours = task->taskType == ttGetServerSettings;
        if (ours) {
            zelReadList(*stream, values, zelReadVariant);
            // A value that could not be read is not the server's: the boxes
            // from there on wait as if it had not come.
            if (stream->status() != QDataStream::Ok && !values.isEmpty())
                values.removeLast();
        }
        // Set for a task of another type too, before the early return.
        task->status = ZelTask::tsDone;
        if (!ours)
            return;
    }
    applyServerValues(values);
}

void ZelSettingsGeneral::applyServerValues(const QList<QVariant> &values)
{
    // A reply of three values fills indexes 0 to 2 and leaves the gapless and album artist values
    // marked as not arrived; values past the fifth are ignored.
    const int count = int(std::min<qsizetype>(values.size(), SERVER_VALUES));
    for (int index = 0; index < count; ++index) {
        const QVariant &value = values.at(index);
        switch (index) {
        case svEmbedTags:
            ui->cbEmbedInfo->setEnabled(true);
            ui->cbEmbedInfo->setChecked(flagOf(value, false));
            break;
        case svServerLogs:
            ui->cbEnableServerLogs->setEnabled(true);
            ui->cbEnableServerLogs->setChecked(flagOf(value, true));
            break;
        case svAutoDownloadCovers:
            ui->cbAutoDownloadCovers->setEnabled(true);
            ui->cbAutoDownloadCovers->setChecked(flagOf(value, true));
            break;
        case svToggleGapless:
            ui->cbToggleGapless->setChecked(allGaplessOf(value));
            ui->cbToggleGapless->setEnabled(true);
            // Taken from the box after it was set, so that save() compares two states of the same
            // box. Loaded as checked and now unchecked, it makes save() emit makeAllGapless() with
            // gfAllGaplessOff.
            loadedGapless = ui->cbToggleGapless->isChecked();
            break;
        case svAlbumArtistSame:
            ui->cbToggleAlbumSameArtist->setChecked(flagOf(value, false));
            break;
        }
        m_arrived[size_t(index)] = true;
    }
}

void ZelSettingsGeneral::changeEmbedWarningCB()
{
    // The warning box is only greyed while tags are embedded; its tick stays, and save() stores it
    // either way.
    ui->checkBoxShowEmbedTagsWarning->setEnabled(!ui->cbEmbedInfo->isChecked());
}

void ZelSettingsGeneral::save()
{
    ZelSettings::setShowQuickStart(ui->checkBoxQuickStart->isChecked());
    ZelSettings::setAutostart(ui->checkBoxAutostart->isChecked());
    ZelSettings::setCoverArtSizeWarning(ui->checkBoxShowCoverWarnings->isChecked());
    ZelSettings::setEmbedTagWarning(ui->checkBoxShowEmbedTagsWarning->isChecked());
    ZelSettings::setStopLocalServerOnExit(ui->cbStopOnExit->isChecked());
    ZelSettings::setShowFrontendDebugLogs(ui->cbEnableClientLogs->isChecked());
    ZelSettings::setPlaySelectedSongOnly(ui->cbSelectedSongOnly->isChecked());
    // Must follow the setter above, because it reads the stored value back; logging then changes
    // at once.
    Logger::setEnabled(ZelSettings::showFrontendDebugLogs());

    Logger::debug(QStringLiteral("Save server tags"));
    // A box whose value has not arrived shows nothing of the server: sending
    // it would overwrite the server's setting (and, for the gapless switch,
    // every album) with an unchecked box.
    const bool gapless = ui->cbToggleGapless->isChecked();
    // The server gets a flag value, not a bool: an old 1 that showed as checked goes back as
    // gfAllGapless.
    const ZelAlbum::GAPLESS_FLAGS gaplessFlags = gapless ? ZelAlbum::gfAllGapless : ZelAlbum::gfAllGaplessOff;
    const std::array<QVariant, SERVER_VALUES> values { ui->cbEmbedInfo->isChecked(),
        ui->cbEnableServerLogs->isChecked(), ui->cbAutoDownloadCovers->isChecked(), int(gaplessFlags),
        ui->cbToggleAlbumSameArtist->isChecked() };
    QList<QPair<QString, QVariant>> pairs;
    for (size_t index = 0; index < values.size(); ++index) {
        if (m_arrived[index])
            pairs.append(qMakePair(serverKeys()[index], values[index]));
    }
    // The frontend's own values are already stored by now; without any server value there is no
    // task and no signal.
    if (pairs.isEmpty())
        return;
    ZelTaskManager::instance()->addSetServerSettingsTask(pairs, -1);

    // Emitted only for a real change of the switch, so that saving other settings leaves the
    // albums alone.
    if (m_arrived[svToggleGapless] && gapless != loadedGapless)
        emit makeAllGapless(gaplessFlags);
    // Goes out whenever something was sent, changed or not: the gapless box is the only one whose
    // loaded state is kept to compare with.
    emit embedChanged();
}

void ZelSettingsGeneral::uninstall()
{
    Logger::message(QStringLiteral("Queried to uninstall"));
    const QMessageBox::StandardButton answer = QMessageBox::warning(this, tr("Self-removing"),
        tr("Are you sure you want to completely delete Corvane and all its settings?"),
        QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    Logger::message(QStringLiteral("Going to uninstall"));
    // True ends the slot without a message; false leads to the error box below.
    if (runPrivileged(removerPath(), QStringList()))
        return;
    Logger::error(QStringLiteral("Unable to self-destroy :-\\"));
    QMessageBox::warning(this, tr("Error"),
        tr("Some error occured when running removing.Please, check that you entered correct password."),
        QMessageBox::Ok);
}
