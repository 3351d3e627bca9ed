/*
 * Builds the widgets inside a cover field: a caption on top, the picture in the middle and two
 * icon buttons below. setupUi creates them and puts them into the layouts, then calls
 * retranslateUi for the texts, so retranslateUi may run alone only after setupUi has filled the
 * pointers. The widgets are children of the passed widget, which deletes them; this class just
 * keeps pointers.
 */
#include "ui_coverartwidget.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMetaObject>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

namespace {

const char *const buttonStyle = "QWidget {\n\tbackground-image: none;\n\tborder: none;\n}";

// The button belongs to parent but stands in no layout until the caller adds it. It gets no text,
// so the picture at its resource path is all the user sees.
QToolButton *coverButton(QWidget *parent, const char *name, const char *picture)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setStyleSheet(QLatin1String(buttonStyle));
    button->setIcon(QIcon(QLatin1String(picture)));
    button->setIconSize(QSize(45, 45));
    return button;
}

} // namespace

void Ui_CoverArtWidget::setupUi(QWidget *CoverArtWidget)
{
    if (CoverArtWidget->objectName().isEmpty())
        CoverArtWidget->setObjectName(QStringLiteral("CoverArtWidget"));
    CoverArtWidget->resize(218, 287);
    QSizePolicy fixed(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // setSizePolicy replaces the whole policy, so the height-for-width flag the widget had is
    // carried over first.
    fixed.setHeightForWidth(CoverArtWidget->sizePolicy().hasHeightForWidth());
    CoverArtWidget->setSizePolicy(fixed);
    CoverArtWidget->setAcceptDrops(true);

    verticalLayout = new QVBoxLayout(CoverArtWidget);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    // In the editor's 200 x 268 place the caption and the buttons leave the
    // picture its full 200 x 200.
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    // With a height of 0 and an expanding policy it takes the spare height and pushes the caption,
    // picture and buttons down.
    verticalSpacer = new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding);
    verticalLayout->addItem(verticalSpacer);

    label = new QLabel(CoverArtWidget);
    label->setObjectName(QStringLiteral("label"));
    label->setAlignment(Qt::AlignCenter);
    verticalLayout->addWidget(label);

    horizontalLayout_2 = new QHBoxLayout();
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontalSpacer = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout_2->addItem(horizontalSpacer);
    artLabel = new QLabel(CoverArtWidget);
    artLabel->setObjectName(QStringLiteral("artLabel"));
    artLabel->setMinimumSize(QSize(30, 30));
    artLabel->setAcceptDrops(true);
    artLabel->setScaledContents(true);
    horizontalLayout_2->addWidget(artLabel);
    // Equal to the spacer on the left, so the two share the free width and the picture stays
    // centred.
    horizontalSpacer_2 = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout_2->addItem(horizontalSpacer_2);
    verticalLayout->addLayout(horizontalLayout_2);

    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    findButton = coverButton(CoverArtWidget, "findButton", ":/pic/design/find_cover.png");
    horizontalLayout->addWidget(findButton);
    changeButton = coverButton(CoverArtWidget, "changeButton", ":/pic/design/change_cover.png");
    horizontalLayout->addWidget(changeButton);
    verticalLayout->addLayout(horizontalLayout);

    retranslateUi(CoverArtWidget);
    // Matches slots by object name, so it runs after the names are set.
    QMetaObject::connectSlotsByName(CoverArtWidget);
}

void Ui_CoverArtWidget::retranslateUi(QWidget *CoverArtWidget)
{
    CoverArtWidget->setWindowTitle(QCoreApplication::translate("CoverArtWidget", "Form"));
    label->setText(QCoreApplication::translate("CoverArtWidget", "Drag Artwork here"));
    artLabel->setText(QString());
    findButton->setText(QString());
    changeButton->setText(QString());
}
