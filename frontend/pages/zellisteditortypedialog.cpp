/*
 * Shows a fixed-size menu of links, one for each tag-value list that can be edited. The
 * constructor turns the links table into labels, and a click on one brings its target name to
 * linkActivated(). That slot converts the name to a list kind, closes this dialog and starts a
 * ZelListEditorDialog for it. Cancel instead emits dialogAboutToClose() and closes without
 * starting an editor.
 */
#include "zellisteditortypedialog.h"

#include "zeldialogpanels.h"
#include "zellisteditordialog.h"
#include "zellistkind.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// One row of the menu. The target serves as the link's href and comes back unchanged in
// linkActivated(), so it must be a name that listKindFromName() knows; the text is only for
// display.
struct Link
{
    const char *objectName;
    const char *target;
    const char *text;
};

// The macro only marks the texts for translation; tr() looks them up when the dialog is built, so
// its context must stay the class name. The order here is the order on screen.
const Link links[] = {
    { "lbArtist", "artist", QT_TRANSLATE_NOOP("ZelListEditorTypeDialog", "Artist") },
    { "lbComposer", "composer", QT_TRANSLATE_NOOP("ZelListEditorTypeDialog", "Composer") },
    { "lbGrouping", "grouping", QT_TRANSLATE_NOOP("ZelListEditorTypeDialog", "Grouping") },
    { "lbGenre", "genre", QT_TRANSLATE_NOOP("ZelListEditorTypeDialog", "Genre") },
    { "lbConductor", "conductor", QT_TRANSLATE_NOOP("ZelListEditorTypeDialog", "Conductor") },
    { "lbInstrument", "instrument", QT_TRANSLATE_NOOP("ZelListEditorTypeDialog", "Instrument") },
    { "lbOrchestra", "orchestra", QT_TRANSLATE_NOOP("ZelListEditorTypeDialog", "Orchestra") },
};

} // namespace

ZelListEditorTypeDialog::ZelListEditorTypeDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ZelListEditorTypeDialog"));
    setWindowTitle(tr("List editor"));
    setWindowIcon(QIcon(QStringLiteral(":/pic/vuduruze-120x120.png")));
    resize(259, 374);

    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    verticalLayout->addWidget(ZelDialogPanels::makeTopPanel(this, QSize(0, 0), QSize(0, 0)));

    auto *label = new QLabel(tr("Select the tag values list you would like to edit:"), this);
    label->setObjectName(QStringLiteral("label"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    verticalLayout->addWidget(label);
    verticalLayout->addSpacerItem(new QSpacerItem(20, 6, QSizePolicy::Minimum, QSizePolicy::Expanding));

    auto *linksRow = new QHBoxLayout;
    linksRow->setObjectName(QStringLiteral("horizontalLayout_2"));
    linksRow->addSpacerItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto *linksWidget = new QWidget(this);
    linksWidget->setObjectName(QStringLiteral("widget"));
    linksWidget->setMinimumWidth(120);
    auto *linksLayout = new QVBoxLayout(linksWidget);
    linksLayout->setObjectName(QStringLiteral("verticalLayout"));
    for (const Link &link : links) {
        auto *linkLabel = new QLabel(linksWidget);
        linkLabel->setObjectName(QLatin1String(link.objectName));
        QFont font = linkLabel->font();
        font.setUnderline(true);
        linkLabel->setFont(font);
        // Both values are filled in by one arg() call, so a "%" sequence inside a translation is
        // not taken for a placeholder. Escaping keeps "&" or "<" in a translation from being read
        // as markup.
        linkLabel->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                               .arg(QLatin1String(link.target), tr(link.text).toHtmlEscaped()));
        linkLabel->setTextFormat(Qt::RichText);
        linkLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
        connect(linkLabel, &QLabel::linkActivated, this, &ZelListEditorTypeDialog::linkActivated);
        linksLayout->addWidget(linkLabel);
    }
    // The label is found by its object name and used without a check, so the table must keep an
    // "lbOrchestra" entry. The call replaces the flags set in the loop, which is why the mouse
    // flag is repeated.
    findChild<QLabel *>(QStringLiteral("lbOrchestra"))
        ->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    linksRow->addWidget(linksWidget);
    linksRow->addSpacerItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout->addLayout(linksRow);
    verticalLayout->addSpacerItem(new QSpacerItem(20, 6, QSizePolicy::Minimum, QSizePolicy::Expanding));

    QWidget *bottom = ZelDialogPanels::makeBottomPanel(
        this, QStringLiteral("widget_2"), QStringLiteral("horizontalLayout_3"), QSize(40, 20));
    QPushButton *cancel = ZelDialogPanels::addPanelButton(bottom, QStringLiteral("buttonCancel"),
        QStringLiteral(":/pic/design/cancel_button.png"), QSize(79, 28), true);
    cancel->setAutoDefault(true);
    ZelDialogPanels::finishBottomPanel(bottom, QSize(40, 20));
    verticalLayout->addWidget(bottom);

    // Slots run in the order they were connected, so listeners hear dialogAboutToClose() before
    // the dialog closes.
    connect(cancel, &QPushButton::clicked, this, &ZelListEditorTypeDialog::dialogAboutToClose);
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);
    setFixedSize(259, 374);
}

// The editor gets this dialog's parent, not the dialog itself, so it does not depend on a window
// that is being closed. It stays hidden until the reply to go() arrives, and deletes itself once
// finished, so no pointer is kept here.
void ZelListEditorTypeDialog::linkActivated(const QString &link)
{
    const ZelListKind kind = listKindFromName(link);
    auto *editor = new ZelListEditorDialog(kind, parentWidget());
    close();
    editor->go();
}
