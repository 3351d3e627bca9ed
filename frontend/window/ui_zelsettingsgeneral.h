#ifndef UI_ZELSETTINGSGENERAL_H
#define UI_ZELSETTINGSGENERAL_H

class QCheckBox;
class QHBoxLayout;
class QPushButton;
class QSpacerItem;
class QVBoxLayout;
class QWidget;

// The General settings page's widgets: a column of check boxes and the
// removal button centred below it. The page owns the widgets; this object
// only points at them.
class Ui_ZelSettingsGeneral
{
public:
    QVBoxLayout *verticalLayout = nullptr;
    QCheckBox *checkBoxQuickStart = nullptr;
    QCheckBox *checkBoxAutostart = nullptr;
    QCheckBox *cbAutoDownloadCovers = nullptr;
    QCheckBox *checkBoxShowCoverWarnings = nullptr;
    QCheckBox *checkBoxShowEmbedTagsWarning = nullptr;
    QCheckBox *cbEmbedInfo = nullptr;
    QCheckBox *cbStopOnExit = nullptr;
    QCheckBox *cbEnableServerLogs = nullptr;
    QCheckBox *cbEnableClientLogs = nullptr;
    QCheckBox *cbToggleGapless = nullptr;
    QCheckBox *cbToggleAlbumSameArtist = nullptr;
    QCheckBox *cbSelectedSongOnly = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QSpacerItem *horizontalSpacer = nullptr;
    QPushButton *btUninstall = nullptr;
    QSpacerItem *horizontalSpacer_2 = nullptr;
    QSpacerItem *verticalSpacer = nullptr;

    // Builds the widgets inside the page and sets their texts.
    void setupUi(QWidget *page);
    // Sets every text again, in the context "ZelSettingsGeneral".
    void retranslateUi(QWidget *page);
};

#endif // UI_ZELSETTINGSGENERAL_H
