/*
 * Builds the small form that asks for a value to add to a tag-value list. The constructor creates
 * two labelled fields whatever the kind, then adapts them: genres keep both, other kinds hide the
 * first. The list editor runs the dialog with exec() and, if it was accepted, hands itemText() and
 * subitemText() to its addNewItem(). Both return the text exactly as typed, so trimming, empty
 * values and duplicates are dealt with there.
 */
#include "zellisteditoradddialog.h"

#include "logger.h"
#include "zeldialogpanels.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

ZelListEditorAddDialog::ZelListEditorAddDialog(QWidget *parent, ZelListKind kind)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ZelListEditorAddDialog"));
    setWindowTitle(tr("Add new item"));
    resize(400, 168);

    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    verticalLayout->addWidget(ZelDialogPanels::makeTopPanel(this, QSize(144, 20), QSize(143, 20)));

    auto *form = new QFormLayout;
    form->setObjectName(QStringLiteral("formLayout"));
    form->setContentsMargins(9, 9, 9, 9);
    auto *itemLabel = new QLabel(tr("Item:"), this);
    itemLabel->setObjectName(QStringLiteral("lbItem"));
    m_item = new QLineEdit(this);
    m_item->setObjectName(QStringLiteral("leItem"));
    form->addRow(itemLabel, m_item);
    auto *subitemLabel = new QLabel(tr("Subitem:"), this);
    subitemLabel->setObjectName(QStringLiteral("lbSubitem"));
    m_subitem = new QLineEdit(this);
    m_subitem->setObjectName(QStringLiteral("leSubitem"));
    form->addRow(subitemLabel, m_subitem);
    verticalLayout->addLayout(form);

    QWidget *bottom = ZelDialogPanels::makeBottomPanel(
        this, QStringLiteral("bottomPanel"), QStringLiteral("horizontalLayout_2"), QSize(105, 20));
    QPushButton *cancel = ZelDialogPanels::addPanelButton(bottom, QStringLiteral("cancelButton"),
        QStringLiteral(":/pic/design/cancel_button.png"), QSize(79, 28), true);
    QPushButton *accept = ZelDialogPanels::addPanelButton(bottom, QStringLiteral("acceptButton"),
        QStringLiteral(":/pic/design/accept_button.png"), QSize(82, 28), true);
    ZelDialogPanels::finishBottomPanel(bottom, QSize(105, 20));
    verticalLayout->addWidget(bottom);
    // Push buttons in a QDialog are auto-default unless told otherwise, so Enter pressed in a
    // field could click one of them.
    cancel->setAutoDefault(false);
    accept->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(accept, &QPushButton::clicked, this, &QDialog::accept);

    // Typing "Rock" and "Hard Rock" here puts "Hard Rock" below the genre "Rock", which is added
    // first if the list lacks it.
    if (kind == lkGenre) {
        itemLabel->setText(tr("Genre:"));
        subitemLabel->setText(tr("Subgenre:"));
        return;
    }
    // The field is hidden but still exists, so itemText() stays callable and returns an empty
    // string; the value then goes in as a top-level row.
    itemLabel->hide();
    m_item->hide();
    switch (kind) {
    case lkArtist:
        subitemLabel->setText(tr("Artist:"));
        break;
    case lkComposer:
        subitemLabel->setText(tr("Composer:"));
        break;
    case lkGrouping:
        subitemLabel->setText(tr("Grouping"));
        break;
    case lkConductor:
        subitemLabel->setText(tr("Conductor"));
        break;
    case lkInstrument:
        subitemLabel->setText(tr("Instrument"));
        break;
    case lkOrchestra:
        subitemLabel->setText(tr("Orchestra"));
        break;
    // No label fits this kind, so "Subitem:" stays and the dialog still opens.
    case lkUnknown:
        Logger::error(QStringLiteral("wtf in ZelListEditorAddDialog()"));
        break;
    default:
        break;
    }
}

QString ZelListEditorAddDialog::itemText() const
{
    return m_item->text();
}

QString ZelListEditorAddDialog::subitemText() const
{
    return m_subitem->text();
}
