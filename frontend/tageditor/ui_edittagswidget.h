/*
 * Declares the form of the tag editor dialog as plain pointers, which the code that holds the form
 * reads directly. They are null until setupUi has run; from then on Qt's parent and layout
 * ownership deletes the objects, not this class, so a pointer must not be used once the dialog is
 * gone.
 */
#ifndef UI_EDITTAGSWIDGET_H
#define UI_EDITTAGSWIDGET_H

// Forward declarations are enough for pointers; a file that calls members of these classes
// includes their headers itself.
class QCheckBox;
class QComboBox;
class QDialog;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QSpacerItem;
class QSpinBox;
class QVBoxLayout;
class QWidget;
class ZelCoverArtWidget;

// The tag editor dialog's form: a header panel with the two logos, the tag
// fields in two scrolling columns (each a label above its field) with the
// cover field, a line that says what the editor waits for (hidden while it
// waits for nothing), and a footer panel with the cancel and accept buttons.
// The dialog builds it, then fills, enables and hides its widgets itself.
class Ui_EditTagsWidget
{
public:
    // The dialog's outer layout; the header, scroll area, status line and footer are added to it
    // in this order.
    QVBoxLayout *verticalLayout_26 = nullptr;
    QWidget *topPanel = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QLabel *label_2 = nullptr;
    QSpacerItem *horizontalSpacer_3 = nullptr;
    QLabel *label_3 = nullptr;
    QSpacerItem *horizontalSpacer_4 = nullptr;
    QScrollArea *scrollArea = nullptr;
    QWidget *scrollAreaWidgetContents = nullptr;
    QVBoxLayout *verticalLayout_25 = nullptr;
    // Holds the two columns side by side, verticalLayout_17 on the left and verticalLayout_24 on
    // the right.
    QHBoxLayout *horizontalLayout_10 = nullptr;
    QVBoxLayout *verticalLayout_17 = nullptr;
    QVBoxLayout *verticalLayout_24 = nullptr;
    // One layout for each label and field pair. From here to verticalLayout_16 they belong to the
    // left column, from verticalLayout_18 to the right.
    QVBoxLayout *verticalLayout_11 = nullptr;
    QVBoxLayout *verticalLayout_12 = nullptr;
    QVBoxLayout *verticalLayout_13 = nullptr;
    QVBoxLayout *verticalLayout = nullptr;
    QVBoxLayout *verticalLayout_3 = nullptr;
    QVBoxLayout *verticalLayout_5 = nullptr;
    QVBoxLayout *verticalLayout_7 = nullptr;
    QVBoxLayout *verticalLayout_10 = nullptr;
    QVBoxLayout *verticalLayout_9 = nullptr;
    QVBoxLayout *verticalLayout_14 = nullptr;
    QVBoxLayout *verticalLayout_15 = nullptr;
    QVBoxLayout *verticalLayout_16 = nullptr;
    QVBoxLayout *verticalLayout_18 = nullptr;
    QVBoxLayout *verticalLayout_19 = nullptr;
    QVBoxLayout *verticalLayout_20 = nullptr;
    QVBoxLayout *verticalLayout_21 = nullptr;
    QVBoxLayout *verticalLayout_22 = nullptr;
    QVBoxLayout *verticalLayout_23 = nullptr;
    // Rows of the left column; horizontalLayout_5 holds two pairs, genre and sub genre, the four
    // before it one each.
    QHBoxLayout *horizontalLayout_6 = nullptr;
    QHBoxLayout *horizontalLayout_7 = nullptr;
    QHBoxLayout *horizontalLayout_8 = nullptr;
    QHBoxLayout *horizontalLayout_9 = nullptr;
    QHBoxLayout *horizontalLayout_5 = nullptr;
    QSpacerItem *horizontalSpacer_5 = nullptr;
    // Row with the track number, "of" and the total; horizontalLayout_4 is the same for discs.
    QHBoxLayout *horizontalLayout_2 = nullptr;
    QSpacerItem *horizontalSpacer_6 = nullptr;
    QHBoxLayout *horizontalLayout_4 = nullptr;
    QSpacerItem *horizontalSpacer_7 = nullptr;
    QSpacerItem *verticalSpacer = nullptr;
    // Hidden by setupUi and without text until the dialog sets one.
    QLabel *statusLabel = nullptr;
    QWidget *bottomPanel = nullptr;
    QHBoxLayout *horizontalLayout_3 = nullptr;
    QSpacerItem *horizontalSpacer = nullptr;
    QSpacerItem *horizontalSpacer_2 = nullptr;
    QLabel *nameLabel = nullptr;
    QLabel *albumArtistLabel = nullptr;
    QLabel *albumLabel = nullptr;
    QLabel *artistLabel = nullptr;
    QLabel *artist2Label = nullptr;
    QLabel *artist3Label = nullptr;
    QLabel *artist4Label = nullptr;
    QLabel *genreLabel = nullptr;
    QLabel *subGenreLabel = nullptr;
    QLabel *composerLabel = nullptr;
    QLabel *conductorLabel = nullptr;
    QLabel *orchestraLabel = nullptr;
    QLabel *yearLabel = nullptr;
    QLabel *trackNumberLabel = nullptr;
    QLabel *discNumberLabel = nullptr;
    QLabel *groupingLabel = nullptr;
    QLabel *mediaFormatLabel = nullptr;
    QLabel *sampleRateLabel = nullptr;
    // Editable boxes whose lists setupUi leaves empty.
    QComboBox *nameComboBox = nullptr;
    QComboBox *albumArtistComboBox = nullptr;
    QComboBox *albumComboBox = nullptr;
    QComboBox *artistComboBox = nullptr;
    QComboBox *artist2ComboBox = nullptr;
    QComboBox *artist3ComboBox = nullptr;
    QComboBox *artist4ComboBox = nullptr;
    QComboBox *genreComboBox = nullptr;
    QComboBox *subGenreComboBox = nullptr;
    QComboBox *composerComboBox = nullptr;
    QComboBox *conductorComboBox = nullptr;
    QComboBox *orchestraComboBox = nullptr;
    QComboBox *groupingComboBox = nullptr;
    // Disabled by setupUi, like the sample rate box below.
    QComboBox *mediaFormatComboBox = nullptr;
    QComboBox *sampleRateComboBox = nullptr;
    // Runs from 0 to 3000, where 0 means no year.
    QSpinBox *yearSpinBox = nullptr;
    QSpinBox *trackNumberSpinBox = nullptr;
    QLabel *trackNumberOfLabel = nullptr;
    QSpinBox *tracksTotalSpinBox = nullptr;
    QSpinBox *discNumberSpinBox = nullptr;
    QLabel *diskNumberOfLabel = nullptr;
    QSpinBox *discsTotalSpinBox = nullptr;
    // Has a third, partly checked state besides on and off.
    QCheckBox *compilationCheckBox = nullptr;
    QCheckBox *gaplessCheckBox = nullptr;
    ZelCoverArtWidget *coverArtWidget = nullptr;
    QCheckBox *toAlbumCheckBox = nullptr;
    QPushButton *cancelButton = nullptr;
    QPushButton *acceptButton = nullptr;

    // Call once, before the pointers are used.
    void setupUi(QDialog *EditTagsWidget);
    // Needs a finished setupUi; may be called again for new translations.
    void retranslateUi(QDialog *EditTagsWidget);
};

#endif // UI_EDITTAGSWIDGET_H
