/*
 * Shows a wrapped message over a check box and an Ok button. The owner sets the text and the
 * initial tick before showing it, then learns the final tick from the signal that accept() sends.
 */
#include "zelcoverartsizewarning.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ZelCoverArtSizeWarning::ZelCoverArtSizeWarning(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ZelCoverArtSizeWarning"));
    resize(539, 140);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    setWindowTitle(tr("Warning"));
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    // Placeholder wording, shown unless setText replaces it.
    m_label = new QLabel(tr("Some title there"), this);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setWordWrap(true);
    m_label->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    layout->addWidget(m_label);
    layout->addSpacerItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_doNotShowAgain = new QCheckBox(tr("Do not show this message again"), this);
    m_doNotShowAgain->setObjectName(QStringLiteral("checkBoxShowCoverArtWaningMessage"));
    layout->addWidget(m_doNotShowAgain);
    layout->addSpacerItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Expanding));
    auto *row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->addSpacerItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto *ok = new QPushButton(tr("Ok"), this);
    ok->setObjectName(QStringLiteral("pushButtonOk"));
    row->addWidget(ok);
    layout->addLayout(row);
    connect(ok, &QPushButton::clicked, this, &ZelCoverArtSizeWarning::accept);
}

void ZelCoverArtSizeWarning::setText(const QString &text)
{
    m_label->setText(text);
}

void ZelCoverArtSizeWarning::setChecked(bool checked)
{
    m_doNotShowAgain->setChecked(checked);
}

// Ok ends up here. QDialog::accept() is not called, so the signal without arguments stays silent,
// and close() finishes the dialog through reject(). A caller therefore has to listen for the bool
// signal and not judge by the result of exec().
void ZelCoverArtSizeWarning::accept()
{
    // Sent before closing, so receivers run while the dialog still exists.
    emit accepted(m_doNotShowAgain->isChecked());
    close();
}
