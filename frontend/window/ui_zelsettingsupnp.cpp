/*
 * Builds the UPnP settings page as two framed panels side by side: the category list on the left,
 * the sorting choice, server name, port and transcoding switch on the right. setupUi creates the
 * panels from the outside in, each with its own layout, and ends with retranslateUi for the texts.
 * The list and the edit fields are left empty, and no signals are connected here.
 */
#include "ui_zelsettingsupnp.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// Gives both halves of the page the same raised border. The frame is neither given a layout nor
// added to one; setupUi does both.
QFrame *panel(QWidget *parent, const char *name)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    return frame;
}

} // namespace

// The order in which widgets are added decides their place: frame goes in before frame_2 and so
// stands on the left, in left-to-right languages.
void Ui_ZelSettingsUpnp::setupUi(QWidget *page)
{
    if (page->objectName().isEmpty())
        page->setObjectName(QStringLiteral("ZelSettingsUpnp"));

    horizontalLayout = new QHBoxLayout(page);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));

    frame = panel(page, "frame");
    verticalLayout = new QVBoxLayout(frame);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    lwCategories = new QListWidget(frame);
    lwCategories->setObjectName(QStringLiteral("lwCategories"));
    verticalLayout->addWidget(lwCategories);
    horizontalLayout->addWidget(frame);

    frame_2 = panel(page, "frame_2");
    verticalLayout_2 = new QVBoxLayout(frame_2);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    // Radio buttons with the same parent exclude one another, so this box is what ties the two
    // choices together; another sorting type must also be its child.
    groupBox = new QGroupBox(frame_2);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    groupBox->setFlat(true);
    verticalLayout_3 = new QVBoxLayout(groupBox);
    verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));
    rbClassic = new QRadioButton(groupBox);
    rbClassic->setObjectName(QStringLiteral("rbClassic"));
    // Gives the group a starting choice; without it neither button would be checked. Checking
    // rbGenre later clears this one automatically.
    rbClassic->setChecked(true);
    verticalLayout_3->addWidget(rbClassic);
    rbGenre = new QRadioButton(groupBox);
    rbGenre->setObjectName(QStringLiteral("rbGenre"));
    verticalLayout_3->addWidget(rbGenre);
    verticalLayout_2->addWidget(groupBox);

    label = new QLabel(frame_2);
    label->setObjectName(QStringLiteral("label"));
    verticalLayout_2->addWidget(label);
    leServerName = new QLineEdit(frame_2);
    leServerName->setObjectName(QStringLiteral("leServerName"));
    verticalLayout_2->addWidget(leServerName);
    label_2 = new QLabel(frame_2);
    label_2->setObjectName(QStringLiteral("label_2"));
    verticalLayout_2->addWidget(label_2);
    editUpnpServerPort = new QLineEdit(frame_2);
    editUpnpServerPort->setObjectName(QStringLiteral("editUpnpServerPort"));
    verticalLayout_2->addWidget(editUpnpServerPort);
    transcodingCheckBox = new QCheckBox(frame_2);
    transcodingCheckBox->setObjectName(QStringLiteral("transcodingCheckBox"));
    verticalLayout_2->addWidget(transcodingCheckBox);
    // Absorbs the spare height, holding the fields at the top and pushing label_3 to the bottom of
    // the panel.
    verticalSpacer = new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
    verticalLayout_2->addItem(verticalSpacer);
    label_3 = new QLabel(frame_2);
    label_3->setObjectName(QStringLiteral("label_3"));
    label_3->setAlignment(Qt::AlignCenter);
    // Lets a long translation break into several lines instead of forcing the panel wider.
    label_3->setWordWrap(true);
    verticalLayout_2->addWidget(label_3);
    horizontalLayout->addWidget(frame_2);

    retranslateUi(page);
}

// Valid only after setupUi. The list entries and the contents of the edit fields are not touched,
// so what the user has typed survives a language change.
void Ui_ZelSettingsUpnp::retranslateUi(QWidget *page)
{
    Q_UNUSED(page);
    const char *context = "ZelSettingsUpnp";
    groupBox->setTitle(QCoreApplication::translate(context, "Sorting type"));
    rbClassic->setText(QCoreApplication::translate(context, "Classic"));
    rbGenre->setText(QCoreApplication::translate(context, "Genre"));
    label->setText(QCoreApplication::translate(context, "UPnP server name:"));
    label_2->setText(QCoreApplication::translate(context, "UPnP server port:"));
    transcodingCheckBox->setText(QCoreApplication::translate(context, "Transcode files on the fly"));
    label_3->setText(QCoreApplication::translate(context, "Drag and drop to arrange category order"));
}
