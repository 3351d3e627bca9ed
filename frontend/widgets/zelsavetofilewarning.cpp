/*
 * Explains that edits will stay local and collects two choices from the user. Nothing is applied
 * here: Ok sends both ticks in one signal and closes, and the receiver acts on them.
 */
#include "zelsavetofilewarning.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ZelSaveToFileWarning::ZelSaveToFileWarning(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ZelSaveToFileWarning"));
    resize(400, 186);
    setWindowTitle(tr("Dialog"));
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    auto *label
        = new QLabel(tr("The embed tag in file option has been disabled in Corvane Preferences. The changes "
                        "you are saving will only be stored locally and removed if you rescan the library."),
            this);
    label->setObjectName(QStringLiteral("label"));
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    layout->addWidget(label);
    layout->addSpacerItem(new QSpacerItem(20, 4, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_doNotShowAgain = new QCheckBox(tr("Do not show this message again"), this);
    m_doNotShowAgain->setObjectName(QStringLiteral("checkBoxDoNotShowAgain"));
    m_doNotShowAgain->setChecked(false);
    layout->addWidget(m_doNotShowAgain);
    m_turnOn = new QCheckBox(tr("Turn on embed to file option and save"), this);
    m_turnOn->setObjectName(QStringLiteral("checkBoxTurnOn"));
    // Ticked from the start, so pressing Ok without touching anything reports (false, true): keep
    // warning, and turn embedding on.
    m_turnOn->setChecked(true);
    layout->addWidget(m_turnOn);
    layout->addSpacerItem(new QSpacerItem(20, 5, QSizePolicy::Minimum, QSizePolicy::Expanding));
    auto *row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->addSpacerItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto *ok = new QPushButton(tr("Ok"), this);
    ok->setObjectName(QStringLiteral("pushButtonOk"));
    row->addWidget(ok);
    layout->addLayout(row);
    connect(ok, &QPushButton::clicked, this, &ZelSaveToFileWarning::accept);
}

// Replaces the base accept(), so the signal without arguments is not sent, and close() finishes
// the dialog through reject(). Escape and the window's close button also reach reject() but skip
// this method, so neither choice is reported then.
void ZelSaveToFileWarning::accept()
{
    // The first value is true when the user wants no further warnings. Both are read before the
    // dialog closes.
    emit accepted(m_doNotShowAgain->isChecked(), m_turnOn->isChecked());
    close();
}
