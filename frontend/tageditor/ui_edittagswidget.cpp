/*
 * Builds the tag editor dialog from top to bottom: header panel, scroll area with two columns of
 * fields, status line and footer panel. Small helpers make the repeated parts, and setupUi nests
 * them: a label and its field go into a pair layout, the pairs into a column, the columns into the
 * scrolled contents. Layouts made without a parent get one when they are added to another layout,
 * and the widgets end up owned by the dialog. Texts are set last by retranslateUi, which needs the
 * labels, check boxes and buttons to exist.
 */
#include "ui_edittagswidget.h"

#include "zelcoverartwidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMetaObject>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// The QWidget selector also matches the children of the panel, so a widget placed in a panel gets
// this background unless it has a style of its own.
const char *const panelStyle
    = "QWidget {\n\tbackground-image: url(:/pic/design/top_panel_bg.png);\n\tborder: none;\n}";
// Set on the button itself, where it wins over the style inherited from the panel; without it each
// footer button would repeat the panel's background picture.
const char *const buttonStyle = "QWidget {\n  background: none;\n}";

// A label above its field, without spacing.
QVBoxLayout *pairLayout(const char *name)
{
    // Made without a parent: the caller has to add it to another layout, which then owns it.
    auto *layout = new QVBoxLayout();
    layout->setSpacing(0);
    layout->setObjectName(QLatin1String(name));
    return layout;
}

// The label stays empty until retranslateUi gives it a text, so a new label needs a line there
// too.
QLabel *fieldLabel(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

QComboBox *fieldCombo(QWidget *parent, const char *name)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QLatin1String(name));
    combo->setEditable(true);
    return combo;
}

// Holds a whole number from 0, the default minimum of QSpinBox, to maximum. A value outside is
// moved to the nearest end when set from code: setValue(12) on a box with maximum 9 leaves 9.
QSpinBox *numberBox(QWidget *parent, const char *name, int maximum)
{
    auto *box = new QSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    box->setMaximum(maximum);
    return box;
}

QWidget *panel(QWidget *parent, const char *name)
{
    auto *widget = new QWidget(parent);
    widget->setObjectName(QLatin1String(name));
    // Fixed keeps the panel at the height of its size hint while the width follows the dialog; the
    // minimum below lifts that height to at least 44.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    widget->setSizePolicy(policy);
    widget->setMinimumSize(QSize(0, 44));
    widget->setStyleSheet(QLatin1String(panelStyle));
    return widget;
}

QPushButton *panelButton(QWidget *parent, const char *name, const char *picture, QSize iconSize)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setStyleSheet(QLatin1String(buttonStyle));
    button->setIcon(QIcon(QLatin1String(picture)));
    button->setIconSize(iconSize);
    // In a QDialog push buttons are auto-default, so Enter would press whichever of them has the
    // focus. Switched off, Enter goes to the dialog's default button, which setupUi makes the
    // accept button, even while cancel has the focus.
    button->setAutoDefault(false);
    button->setFlat(true);
    return button;
}

} // namespace

// Runs once per dialog: a second run would create a second set of widgets, and the pointers would
// lose the first. Order matters in three places: a parent before its children, the contents'
// layout before setWidget, and the named widgets before the last two calls.
void Ui_EditTagsWidget::setupUi(QDialog *EditTagsWidget)
{
    if (EditTagsWidget->objectName().isEmpty())
        EditTagsWidget->setObjectName(QStringLiteral("EditTagsWidget"));
    EditTagsWidget->resize(500, 750);
    QSizePolicy dialogPolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    EditTagsWidget->setSizePolicy(dialogPolicy);
    // Together with the maximum below this lets the dialog be 500 to 600 wide and 300 to 750 high.
    // It starts at its full height of 750; when it is made lower, the scroll area gives way and
    // the panels keep their height.
    EditTagsWidget->setMinimumSize(QSize(500, 300));
    EditTagsWidget->setMaximumSize(QSize(600, 750));
    EditTagsWidget->setWindowIcon(QIcon(QStringLiteral(":/pic/vuduruze-120x120.png")));

    verticalLayout_26 = new QVBoxLayout(EditTagsWidget);
    // No gaps or margins, so the panels reach the dialog's edges.
    verticalLayout_26->setSpacing(0);
    verticalLayout_26->setContentsMargins(0, 0, 0, 0);
    verticalLayout_26->setObjectName(QStringLiteral("verticalLayout_26"));

    // Header: the two logos.
    topPanel = panel(EditTagsWidget, "topPanel");
    horizontalLayout = new QHBoxLayout(topPanel);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setContentsMargins(10, 0, 0, 0);
    label_2 = new QLabel(topPanel);
    label_2->setObjectName(QStringLiteral("label_2"));
    label_2->setPixmap(QPixmap(QStringLiteral(":/pic/design/logo.png")));
    horizontalLayout->addWidget(label_2);
    // This spacer and the one after the second logo expand alike, so the first logo stays at the
    // left edge and the free width is split around the second.
    horizontalSpacer_3 = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout->addItem(horizontalSpacer_3);
    label_3 = new QLabel(topPanel);
    label_3->setObjectName(QStringLiteral("label_3"));
    label_3->setPixmap(QPixmap(QStringLiteral(":/pic/design/drovan_audio.png")));
    horizontalLayout->addWidget(label_3);
    horizontalSpacer_4 = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout->addItem(horizontalSpacer_4);
    verticalLayout_26->addWidget(topPanel);

    // The fields, in two columns.
    scrollArea = new QScrollArea(EditTagsWidget);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    // The contents follow the size of the view, so the columns widen with the dialog; vertical
    // scrolling starts when the view is lower than the contents' minimum height.
    scrollArea->setWidgetResizable(true);
    // Has no parent yet; setWidget below hands it to the scroll area.
    scrollAreaWidgetContents = new QWidget();
    scrollAreaWidgetContents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    scrollAreaWidgetContents->setGeometry(QRect(0, 0, 496, 658));
    QWidget *fields = scrollAreaWidgetContents;
    verticalLayout_25 = new QVBoxLayout(fields);
    verticalLayout_25->setSpacing(0);
    verticalLayout_25->setContentsMargins(0, 0, 0, 0);
    verticalLayout_25->setObjectName(QStringLiteral("verticalLayout_25"));
    // Puts the columns side by side: the one added first stands on the left.
    horizontalLayout_10 = new QHBoxLayout();
    horizontalLayout_10->setSpacing(0);
    horizontalLayout_10->setObjectName(QStringLiteral("horizontalLayout_10"));

    verticalLayout_17 = new QVBoxLayout();
    verticalLayout_17->setObjectName(QStringLiteral("verticalLayout_17"));
    // The outer layouts have no margins, so the distance to the edge and to the other column comes
    // from here: 9 + 9 = 18 between the columns.
    verticalLayout_17->setContentsMargins(9, 9, 9, 9);
    // Each pair follows the same steps: make the layout, add the label, add the field, add the
    // pair to its column or row. The order of these calls decides the place on the screen, label
    // above field and pair below pair.
    verticalLayout_11 = pairLayout("verticalLayout_11");
    nameLabel = fieldLabel(fields, "nameLabel");
    verticalLayout_11->addWidget(nameLabel);
    nameComboBox = fieldCombo(fields, "nameComboBox");
    verticalLayout_11->addWidget(nameComboBox);
    verticalLayout_17->addLayout(verticalLayout_11);
    verticalLayout_12 = pairLayout("verticalLayout_12");
    albumArtistLabel = fieldLabel(fields, "albumArtistLabel");
    verticalLayout_12->addWidget(albumArtistLabel);
    albumArtistComboBox = fieldCombo(fields, "albumArtistComboBox");
    verticalLayout_12->addWidget(albumArtistComboBox);
    verticalLayout_17->addLayout(verticalLayout_12);
    verticalLayout_13 = pairLayout("verticalLayout_13");
    albumLabel = fieldLabel(fields, "albumLabel");
    verticalLayout_13->addWidget(albumLabel);
    albumComboBox = fieldCombo(fields, "albumComboBox");
    verticalLayout_13->addWidget(albumComboBox);
    verticalLayout_17->addLayout(verticalLayout_13);
    // A row with a single pair, as for the three artists after it; it looks the same as a pair
    // added straight to the column.
    horizontalLayout_6 = new QHBoxLayout();
    horizontalLayout_6->setObjectName(QStringLiteral("horizontalLayout_6"));
    verticalLayout = pairLayout("verticalLayout");
    artistLabel = fieldLabel(fields, "artistLabel");
    verticalLayout->addWidget(artistLabel);
    artistComboBox = fieldCombo(fields, "artistComboBox");
    verticalLayout->addWidget(artistComboBox);
    horizontalLayout_6->addLayout(verticalLayout);
    verticalLayout_17->addLayout(horizontalLayout_6);
    horizontalLayout_7 = new QHBoxLayout();
    horizontalLayout_7->setObjectName(QStringLiteral("horizontalLayout_7"));
    verticalLayout_3 = pairLayout("verticalLayout_3");
    artist2Label = fieldLabel(fields, "artist2Label");
    verticalLayout_3->addWidget(artist2Label);
    artist2ComboBox = fieldCombo(fields, "artist2ComboBox");
    verticalLayout_3->addWidget(artist2ComboBox);
    horizontalLayout_7->addLayout(verticalLayout_3);
    verticalLayout_17->addLayout(horizontalLayout_7);
    horizontalLayout_8 = new QHBoxLayout();
    horizontalLayout_8->setObjectName(QStringLiteral("horizontalLayout_8"));
    verticalLayout_5 = pairLayout("verticalLayout_5");
    artist3Label = fieldLabel(fields, "artist3Label");
    verticalLayout_5->addWidget(artist3Label);
    artist3ComboBox = fieldCombo(fields, "artist3ComboBox");
    verticalLayout_5->addWidget(artist3ComboBox);
    horizontalLayout_8->addLayout(verticalLayout_5);
    verticalLayout_17->addLayout(horizontalLayout_8);
    horizontalLayout_9 = new QHBoxLayout();
    horizontalLayout_9->setObjectName(QStringLiteral("horizontalLayout_9"));
    verticalLayout_7 = pairLayout("verticalLayout_7");
    artist4Label = fieldLabel(fields, "artist4Label");
    verticalLayout_7->addWidget(artist4Label);
    artist4ComboBox = fieldCombo(fields, "artist4ComboBox");
    verticalLayout_7->addWidget(artist4ComboBox);
    horizontalLayout_9->addLayout(verticalLayout_7);
    verticalLayout_17->addLayout(horizontalLayout_9);
    // Genre and sub genre share one row, a pair on each side of a gap of at least 13 pixels.
    horizontalLayout_5 = new QHBoxLayout();
    horizontalLayout_5->setObjectName(QStringLiteral("horizontalLayout_5"));
    verticalLayout_10 = pairLayout("verticalLayout_10");
    genreLabel = fieldLabel(fields, "genreLabel");
    verticalLayout_10->addWidget(genreLabel);
    genreComboBox = fieldCombo(fields, "genreComboBox");
    verticalLayout_10->addWidget(genreComboBox);
    horizontalLayout_5->addLayout(verticalLayout_10);
    horizontalSpacer_5 = new QSpacerItem(13, 13, QSizePolicy::Minimum, QSizePolicy::Minimum);
    horizontalLayout_5->addItem(horizontalSpacer_5);
    verticalLayout_9 = pairLayout("verticalLayout_9");
    subGenreLabel = fieldLabel(fields, "subGenreLabel");
    verticalLayout_9->addWidget(subGenreLabel);
    subGenreComboBox = fieldCombo(fields, "subGenreComboBox");
    verticalLayout_9->addWidget(subGenreComboBox);
    horizontalLayout_5->addLayout(verticalLayout_9);
    verticalLayout_17->addLayout(horizontalLayout_5);
    verticalLayout_14 = pairLayout("verticalLayout_14");
    composerLabel = fieldLabel(fields, "composerLabel");
    verticalLayout_14->addWidget(composerLabel);
    composerComboBox = fieldCombo(fields, "composerComboBox");
    verticalLayout_14->addWidget(composerComboBox);
    verticalLayout_17->addLayout(verticalLayout_14);
    verticalLayout_15 = pairLayout("verticalLayout_15");
    conductorLabel = fieldLabel(fields, "conductorLabel");
    verticalLayout_15->addWidget(conductorLabel);
    conductorComboBox = fieldCombo(fields, "conductorComboBox");
    verticalLayout_15->addWidget(conductorComboBox);
    verticalLayout_17->addLayout(verticalLayout_15);
    verticalLayout_16 = pairLayout("verticalLayout_16");
    orchestraLabel = fieldLabel(fields, "orchestraLabel");
    verticalLayout_16->addWidget(orchestraLabel);
    orchestraComboBox = fieldCombo(fields, "orchestraComboBox");
    verticalLayout_16->addWidget(orchestraComboBox);
    verticalLayout_17->addLayout(verticalLayout_16);
    horizontalLayout_10->addLayout(verticalLayout_17);

    verticalLayout_24 = new QVBoxLayout();
    verticalLayout_24->setObjectName(QStringLiteral("verticalLayout_24"));
    verticalLayout_24->setContentsMargins(9, 9, 9, 9);
    verticalLayout_18 = pairLayout("verticalLayout_18");
    yearLabel = fieldLabel(fields, "yearLabel");
    verticalLayout_18->addWidget(yearLabel);
    // Like the other number boxes, a year deleted from the box is 0 (no
    // year): the default correction put the old year back, and Accept
    // clicked right after the deletion sent it unchanged.
    yearSpinBox = numberBox(fields, "yearSpinBox", 3000);
    verticalLayout_18->addWidget(yearSpinBox);
    verticalLayout_24->addLayout(verticalLayout_18);

    verticalLayout_19 = pairLayout("verticalLayout_19");
    trackNumberLabel = fieldLabel(fields, "trackNumberLabel");
    verticalLayout_19->addWidget(trackNumberLabel);
    // The field of this pair is a row of its own: number, "of", total. The two boxes are
    // independent, each with its own value from 0 to 99.
    horizontalLayout_2 = new QHBoxLayout();
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    trackNumberSpinBox = numberBox(fields, "trackNumberSpinBox", 99);
    horizontalLayout_2->addWidget(trackNumberSpinBox);
    trackNumberOfLabel = fieldLabel(fields, "trackNumberOfLabel");
    // With Minimum the word is not squeezed below its size hint, which the label's default
    // Preferred would allow.
    QSizePolicy ofPolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    trackNumberOfLabel->setSizePolicy(ofPolicy);
    trackNumberOfLabel->setTextFormat(Qt::PlainText);
    trackNumberOfLabel->setAlignment(Qt::AlignCenter);
    horizontalLayout_2->addWidget(trackNumberOfLabel);
    tracksTotalSpinBox = numberBox(fields, "tracksTotalSpinBox", 99);
    horizontalLayout_2->addWidget(tracksTotalSpinBox);
    horizontalSpacer_6 = new QSpacerItem(70, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout_2->addItem(horizontalSpacer_6);
    verticalLayout_19->addLayout(horizontalLayout_2);
    verticalLayout_24->addLayout(verticalLayout_19);

    verticalLayout_20 = pairLayout("verticalLayout_20");
    discNumberLabel = fieldLabel(fields, "discNumberLabel");
    verticalLayout_20->addWidget(discNumberLabel);
    horizontalLayout_4 = new QHBoxLayout();
    horizontalLayout_4->setObjectName(QStringLiteral("horizontalLayout_4"));
    discNumberSpinBox = numberBox(fields, "discNumberSpinBox", 9);
    horizontalLayout_4->addWidget(discNumberSpinBox);
    // The object name is spelled with a k, unlike discNumberLabel; code that looks it up by name
    // must use this spelling.
    diskNumberOfLabel = fieldLabel(fields, "diskNumberOfLabel");
    diskNumberOfLabel->setAlignment(Qt::AlignCenter);
    horizontalLayout_4->addWidget(diskNumberOfLabel);
    discsTotalSpinBox = numberBox(fields, "discsTotalSpinBox", 9);
    horizontalLayout_4->addWidget(discsTotalSpinBox);
    horizontalSpacer_7 = new QSpacerItem(70, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout_4->addItem(horizontalSpacer_7);
    verticalLayout_20->addLayout(horizontalLayout_4);
    verticalLayout_24->addLayout(verticalLayout_20);

    verticalLayout_21 = pairLayout("verticalLayout_21");
    groupingLabel = fieldLabel(fields, "groupingLabel");
    verticalLayout_21->addWidget(groupingLabel);
    groupingComboBox = fieldCombo(fields, "groupingComboBox");
    verticalLayout_21->addWidget(groupingComboBox);
    verticalLayout_24->addLayout(verticalLayout_21);
    verticalLayout_22 = pairLayout("verticalLayout_22");
    mediaFormatLabel = fieldLabel(fields, "mediaFormatLabel");
    verticalLayout_22->addWidget(mediaFormatLabel);
    mediaFormatComboBox = fieldCombo(fields, "mediaFormatComboBox");
    verticalLayout_22->addWidget(mediaFormatComboBox);
    verticalLayout_24->addLayout(verticalLayout_22);
    verticalLayout_23 = pairLayout("verticalLayout_23");
    sampleRateLabel = fieldLabel(fields, "sampleRateLabel");
    verticalLayout_23->addWidget(sampleRateLabel);
    sampleRateComboBox = fieldCombo(fields, "sampleRateComboBox");
    verticalLayout_23->addWidget(sampleRateComboBox);
    verticalLayout_24->addLayout(verticalLayout_23);
    // Shows the format and rate of the files; never edited.
    mediaFormatLabel->setEnabled(false);
    // Disabling stops the user, not the code: the dialog can still put text into the box.
    mediaFormatComboBox->setEnabled(false);
    sampleRateLabel->setEnabled(false);
    sampleRateComboBox->setEnabled(false);

    compilationCheckBox = new QCheckBox(fields);
    compilationCheckBox->setObjectName(QStringLiteral("compilationCheckBox"));
    // Adds the partly checked state, so the box can show something other than yes or no; the
    // gapless box has just the two. A click also steps through this third state.
    compilationCheckBox->setTristate(true);
    verticalLayout_24->addWidget(compilationCheckBox);
    gaplessCheckBox = new QCheckBox(fields);
    gaplessCheckBox->setObjectName(QStringLiteral("gaplessCheckBox"));
    verticalLayout_24->addWidget(gaplessCheckBox);
    // Takes the spare height of the column, so the cover field and the check box under it sit at
    // the bottom.
    verticalSpacer = new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding);
    verticalLayout_24->addItem(verticalSpacer);
    // The constructor builds its own form and gives the unnamed widget the name "CoverArtWidget";
    // the next line replaces that name.
    coverArtWidget = new ZelCoverArtWidget(fields);
    coverArtWidget->setObjectName(QStringLiteral("coverArtWidget"));
    QSizePolicy coverPolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    coverArtWidget->setSizePolicy(coverPolicy);
    // Equal minimum and maximum fix the size, whatever the form asked for. Of the 268 pixels 200
    // are for the picture, which leaves 68 for the caption and the buttons.
    coverArtWidget->setMinimumSize(QSize(200, 268));
    coverArtWidget->setMaximumSize(QSize(200, 268));
    coverArtWidget->setBaseSize(QSize(200, 200));
    verticalLayout_24->addWidget(coverArtWidget);
    toAlbumCheckBox = new QCheckBox(fields);
    toAlbumCheckBox->setObjectName(QStringLiteral("toAlbumCheckBox"));
    verticalLayout_24->addWidget(toAlbumCheckBox);
    horizontalLayout_10->addLayout(verticalLayout_24);

    verticalLayout_25->addLayout(horizontalLayout_10);
    // Comes after the contents have their layout: QScrollArea wants it in place first, and
    // contents that get it later may stay invisible. From here on the scroll area owns the
    // contents.
    scrollArea->setWidget(scrollAreaWidgetContents);
    verticalLayout_26->addWidget(scrollArea);

    // What the editor waits for, above the buttons it holds back.
    statusLabel = new QLabel(EditTagsWidget);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    statusLabel->setAlignment(Qt::AlignCenter);
    // A long message breaks into lines; without this it would ask for its whole width in one line.
    statusLabel->setWordWrap(true);
    statusLabel->setMargin(6);
    // Hidden by an explicit call, so showing the dialog does not bring it up; it takes no room in
    // the layout until it is shown itself.
    statusLabel->hide();
    verticalLayout_26->addWidget(statusLabel);

    // Footer: cancel and accept.
    bottomPanel = panel(EditTagsWidget, "bottomPanel");
    horizontalLayout_3 = new QHBoxLayout(bottomPanel);
    horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
    // Keeps the style's side margins and drops those above and below, so the 28 pixel icons fit
    // into a panel of 44.
    const QMargins margins = horizontalLayout_3->contentsMargins();
    horizontalLayout_3->setContentsMargins(margins.left(), 0, margins.right(), 0);
    // Expands like the spacer at the other end, which centres the two buttons between them.
    horizontalSpacer = new QSpacerItem(127, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout_3->addItem(horizontalSpacer);
    cancelButton = panelButton(bottomPanel, "cancelButton", ":/pic/design/cancel_button.png", QSize(79, 28));
    horizontalLayout_3->addWidget(cancelButton);
    acceptButton = panelButton(bottomPanel, "acceptButton", ":/pic/design/accept_button.png", QSize(82, 28));
    acceptButton->setDefault(true);
    horizontalLayout_3->addWidget(acceptButton);
    horizontalSpacer_2 = new QSpacerItem(126, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout_3->addItem(horizontalSpacer_2);
    verticalLayout_26->addWidget(bottomPanel);

    // The gapless box is left out of the chain.
    QWidget::setTabOrder(nameComboBox, albumArtistComboBox);
    // setTabOrder moves its second widget right behind its first, so the calls form a chain: each
    // starts with the widget where the one before ended. A new field is put in by splitting one
    // pair into two.
    QWidget::setTabOrder(albumArtistComboBox, albumComboBox);
    QWidget::setTabOrder(albumComboBox, artistComboBox);
    QWidget::setTabOrder(artistComboBox, artist2ComboBox);
    QWidget::setTabOrder(artist2ComboBox, artist3ComboBox);
    QWidget::setTabOrder(artist3ComboBox, artist4ComboBox);
    QWidget::setTabOrder(artist4ComboBox, genreComboBox);
    QWidget::setTabOrder(genreComboBox, subGenreComboBox);
    QWidget::setTabOrder(subGenreComboBox, composerComboBox);
    QWidget::setTabOrder(composerComboBox, conductorComboBox);
    QWidget::setTabOrder(conductorComboBox, orchestraComboBox);
    QWidget::setTabOrder(orchestraComboBox, yearSpinBox);
    QWidget::setTabOrder(yearSpinBox, trackNumberSpinBox);
    QWidget::setTabOrder(trackNumberSpinBox, tracksTotalSpinBox);
    QWidget::setTabOrder(tracksTotalSpinBox, discNumberSpinBox);
    QWidget::setTabOrder(discNumberSpinBox, discsTotalSpinBox);
    QWidget::setTabOrder(discsTotalSpinBox, groupingComboBox);
    // The two boxes here are disabled, and Tab passes over disabled widgets: from grouping it goes
    // on to the compilation box.
    QWidget::setTabOrder(groupingComboBox, mediaFormatComboBox);
    QWidget::setTabOrder(mediaFormatComboBox, sampleRateComboBox);
    QWidget::setTabOrder(sampleRateComboBox, compilationCheckBox);
    QWidget::setTabOrder(compilationCheckBox, toAlbumCheckBox);
    QWidget::setTabOrder(toAlbumCheckBox, cancelButton);
    QWidget::setTabOrder(cancelButton, acceptButton);

    retranslateUi(EditTagsWidget);
    // Connects slots of the dialog whose names are made of "on_", an object name, "_" and a
    // signal. Renaming an object breaks such a connection without a compile error.
    QMetaObject::connectSlotsByName(EditTagsWidget);
}

// Sets texts only, so it can run again after a change of language without touching what is in the
// fields. The status line is not among them, because its text comes from the dialog.
void Ui_EditTagsWidget::retranslateUi(QDialog *EditTagsWidget)
{
    EditTagsWidget->setWindowTitle(QCoreApplication::translate("EditTagsWidget", "Tags editor"));
    label_2->setText(QString());
    label_3->setText(QString());
    nameLabel->setText(QCoreApplication::translate("EditTagsWidget", "Title"));
    albumArtistLabel->setText(QCoreApplication::translate("EditTagsWidget", "Album Artist"));
    albumLabel->setText(QCoreApplication::translate("EditTagsWidget", "Album"));
    artistLabel->setText(QCoreApplication::translate("EditTagsWidget", "Artist"));
    artist2Label->setText(QCoreApplication::translate("EditTagsWidget", "Artist 2"));
    artist3Label->setText(QCoreApplication::translate("EditTagsWidget", "Artist 3"));
    artist4Label->setText(QCoreApplication::translate("EditTagsWidget", "Artist 4"));
    genreLabel->setText(QCoreApplication::translate("EditTagsWidget", "Genre"));
    subGenreLabel->setText(QCoreApplication::translate("EditTagsWidget", "Sub Genre"));
    composerLabel->setText(QCoreApplication::translate("EditTagsWidget", "Composer"));
    conductorLabel->setText(QCoreApplication::translate("EditTagsWidget", "Conductor"));
    orchestraLabel->setText(QCoreApplication::translate("EditTagsWidget", "Orchestra"));
    yearLabel->setText(QCoreApplication::translate("EditTagsWidget", "Year"));
    trackNumberLabel->setText(QCoreApplication::translate("EditTagsWidget", "Track Number"));
    discNumberLabel->setText(QCoreApplication::translate("EditTagsWidget", "Disc Number"));
    groupingLabel->setText(QCoreApplication::translate("EditTagsWidget", "Grouping"));
    mediaFormatLabel->setText(QCoreApplication::translate("EditTagsWidget", "Media Format"));
    sampleRateLabel->setText(QCoreApplication::translate("EditTagsWidget", "Sample Rate"));
    trackNumberOfLabel->setText(QCoreApplication::translate("EditTagsWidget", "of"));
    diskNumberOfLabel->setText(QCoreApplication::translate("EditTagsWidget", "of"));
    compilationCheckBox->setText(QCoreApplication::translate("EditTagsWidget", "Part of a compilation"));
    gaplessCheckBox->setText(QCoreApplication::translate("EditTagsWidget", "Gapless"));
    toAlbumCheckBox->setText(QCoreApplication::translate("EditTagsWidget", "Apply to all selected tracks"));
    cancelButton->setText(QString());
    acceptButton->setText(QString());
}
