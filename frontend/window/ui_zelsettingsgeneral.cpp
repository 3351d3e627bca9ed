/*
 * Builds the General settings page as one vertical column: check boxes first, then a centred
 * removal button, then a spacer that takes the spare height. setupUi creates everything without
 * captions and ends with retranslateUi, which sets them. No stored setting is read and no signal
 * is connected here, so the boxes start unticked until other code sets them.
 */
#include "ui_zelsettingsgeneral.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// Appends the box to the layout, so the order of the calls in setupUi is the order on screen. The
// name becomes the object name, by which style sheets and findChild can reach the box.
QCheckBox *checkBox(QWidget *page, QVBoxLayout *layout, const char *name)
{
    auto *box = new QCheckBox(page);
    box->setObjectName(QLatin1String(name));
    layout->addWidget(box);
    return box;
}

} // namespace

// Run this once per page, since a widget can hold only one top-level layout. An object name set by
// the caller is kept.
void Ui_ZelSettingsGeneral::setupUi(QWidget *page)
{
    if (page->objectName().isEmpty())
        page->setObjectName(QStringLiteral("ZelSettingsGeneral"));

    verticalLayout = new QVBoxLayout(page);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setContentsMargins(24, 12, 24, 12);
    checkBoxQuickStart = checkBox(page, verticalLayout, "checkBoxQuickStart");
    checkBoxAutostart = checkBox(page, verticalLayout, "checkBoxAutostart");
    cbAutoDownloadCovers = checkBox(page, verticalLayout, "cbAutoDownloadCovers");
    checkBoxShowCoverWarnings = checkBox(page, verticalLayout, "checkBoxShowCoverWarnings");
    checkBoxShowEmbedTagsWarning = checkBox(page, verticalLayout, "checkBoxShowEmbedTagsWarning");
    cbEmbedInfo = checkBox(page, verticalLayout, "cbEmbedInfo");
    cbStopOnExit = checkBox(page, verticalLayout, "cbStopOnExit");
    cbEnableServerLogs = checkBox(page, verticalLayout, "cbEnableServerLogs");
    cbEnableClientLogs = checkBox(page, verticalLayout, "cbEnableClientLogs");
    cbToggleGapless = checkBox(page, verticalLayout, "cbToggleGapless");
    cbToggleAlbumSameArtist = checkBox(page, verticalLayout, "cbToggleAlbumSameArtist");
    cbSelectedSongOnly = checkBox(page, verticalLayout, "cbSelectedSongOnly");

    // Created without a parent, since the page already has its main layout; addLayout below makes
    // it a child of that one.
    horizontalLayout = new QHBoxLayout;
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalSpacer = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout->addItem(horizontalSpacer);
    btUninstall = new QPushButton(page);
    btUninstall->setObjectName(QStringLiteral("btUninstall"));
    // A lower limit only: a longer translated caption can still widen the button.
    btUninstall->setMinimumWidth(170);
    horizontalLayout->addWidget(btUninstall);
    horizontalSpacer_2 = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout->addItem(horizontalSpacer_2);
    verticalLayout->addLayout(horizontalLayout);
    // Takes up the spare height so the rows stay packed at the top instead of spreading out. Its
    // preferred height of 0 means it adds nothing when the page is small.
    verticalSpacer = new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding);
    verticalLayout->addItem(verticalSpacer);

    retranslateUi(page);
}

// Needs the pointers that setupUi fills in. It touches only texts, so ticks survive a language
// change. A new check box needs a line here too, or it appears without a caption.
void Ui_ZelSettingsGeneral::retranslateUi(QWidget *page)
{
    // The page itself has no title to translate; the parameter keeps the signature the same as in
    // the other form classes.
    Q_UNUSED(page);
    const char *context = "ZelSettingsGeneral";
    checkBoxQuickStart->setText(
        QCoreApplication::translate(context, "Automatically show Corvane instructions"));
    checkBoxAutostart->setText(QCoreApplication::translate(context, "Automatically start with OS"));
    cbAutoDownloadCovers->setText(
        QCoreApplication::translate(context, "Automatically download missing album artwork"));
    checkBoxShowCoverWarnings->setText(QCoreApplication::translate(context, "Show cover art size warnings"));
    checkBoxShowEmbedTagsWarning->setText(
        QCoreApplication::translate(context, "Show embed tags to files warning"));
    cbEmbedInfo->setText(QCoreApplication::translate(context, "Embed cover art and tags"));
    cbStopOnExit->setText(QCoreApplication::translate(context, "Stop local server on closing Corvane."));
    cbEnableServerLogs->setText(QCoreApplication::translate(context, "Enable server logs"));
    cbEnableClientLogs->setText(QCoreApplication::translate(context, "Enable client logs"));
    cbToggleGapless->setText(QCoreApplication::translate(context, "Make all albums gapless"));
    cbToggleAlbumSameArtist->setText(
        QCoreApplication::translate(context, "Make the album artist field the same as the artist"));
    cbSelectedSongOnly->setText(QCoreApplication::translate(context, "Play selected track only"));
    btUninstall->setText(QCoreApplication::translate(context, "Fully remove Corvane"));
}
