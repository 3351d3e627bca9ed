/*
 * Builds the crash report dialog from top to bottom: an explanation, a framed panel for the input,
 * and a button row. setupUi stores each widget in a member and finishes with retranslateUi, which
 * writes through those members and so must not run before them. No signal is connected and the
 * table gets no model here, so whoever calls setupUi has to do both.
 */
#include "ui_zelcrashreporterdialog.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// The parent owns the label. Word wrap lets the long texts from retranslateUi break over several
// lines instead of forcing the dialog wide.
QLabel *wrappedLabel(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(true);
    return label;
}

// The parent owns the button, which stays without text until retranslateUi runs. Inside the body
// the local variable hides the function's own name.
QPushButton *button(QWidget *parent, const char *name)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

} // namespace

void Ui_ZelCrashReporterDialog::setupUi(QDialog *dialog)
{
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("ZelCrashReporterDialog"));
    dialog->resize(551, 562);

    // Passing the dialog installs this as its top-level layout; the frame gets its own the same
    // way below.
    verticalLayout_2 = new QVBoxLayout(dialog);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));

    lbAbout = wrappedLabel(dialog, "lbAbout");
    lbAbout->setAlignment(Qt::AlignCenter);
    verticalLayout_2->addWidget(lbAbout);

    frame = new QFrame(dialog);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    verticalLayout = new QVBoxLayout(frame);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));

    lbReports = wrappedLabel(frame, "lbReports");
    verticalLayout->addWidget(lbReports);

    twCrashList = new QTableView(frame);
    twCrashList->setObjectName(QStringLiteral("twCrashList"));
    // The last column grows to fill the table, so no empty strip is left on the right.
    twCrashList->horizontalHeader()->setStretchLastSection(true);
    twCrashList->verticalHeader()->setVisible(false);
    verticalLayout->addWidget(twCrashList);

    lbDesc = wrappedLabel(frame, "lbDesc");
    verticalLayout->addWidget(lbDesc);

    // Made without a parent; the addLayout call below hands it to the frame's layout.
    horizontalLayout_2 = new QHBoxLayout;
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    label = new QLabel(frame);
    label->setObjectName(QStringLiteral("label"));
    horizontalLayout_2->addWidget(label);
    lineEdit_emailToReply = new QLineEdit(frame);
    lineEdit_emailToReply->setObjectName(QStringLiteral("lineEdit_emailToReply"));
    horizontalLayout_2->addWidget(lineEdit_emailToReply);
    verticalLayout->addLayout(horizontalLayout_2);

    teDescription = new QPlainTextEdit(frame);
    teDescription->setObjectName(QStringLiteral("teDescription"));
    verticalLayout->addWidget(teDescription);

    verticalLayout_2->addWidget(frame);

    horizontalLayout = new QHBoxLayout;
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    // This spacer and the one after the last button expand equally, which keeps the three buttons
    // centred at any dialog width. A spacer is not a QObject and has no parent: the layout owns it
    // once added.
    horizontalSpacer = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout->addItem(horizontalSpacer);
    pbSend = button(dialog, "pbSend");
    horizontalLayout->addWidget(pbSend);
    pbCancel = button(dialog, "pbCancel");
    horizontalLayout->addWidget(pbCancel);
    pbDelete = button(dialog, "pbDelete");
    horizontalLayout->addWidget(pbDelete);
    horizontalSpacer_2 = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout->addItem(horizontalSpacer_2);
    verticalLayout_2->addLayout(horizontalLayout);

    retranslateUi(dialog);
}

// Can be called again after a language change, as it touches texts only and leaves widgets and
// layouts alone.
void Ui_ZelCrashReporterDialog::retranslateUi(QDialog *dialog)
{
    dialog->setWindowTitle(QCoreApplication::translate("ZelCrashReporterDialog", "Corvane Crash Reporter"));
    // The adjacent literals join into one string, and that whole string is the translation key;
    // splitting it differently is harmless, but changing a letter loses the translation.
    lbAbout->setText(QCoreApplication::translate("ZelCrashReporterDialog",
        "There is an information about the last application crash(es). Such information may help to "
        "improve quality of the program, and it can be sent automatically with Corvane's log files after "
        "you press the 'Send' button."));
    lbReports->setText(QCoreApplication::translate(
        "ZelCrashReporterDialog", "Choose crash case(s) you want to report about:"));
    lbDesc->setText(QCoreApplication::translate("ZelCrashReporterDialog",
        "Enter description (what you did in Corvane when crash(es) have occured):"));
    label->setText(QCoreApplication::translate("ZelCrashReporterDialog", "E-mail for reply"));
    // This is the field's content rather than a caption, so each call puts the translated default
    // back into the field.
    lineEdit_emailToReply->setText(QCoreApplication::translate("ZelCrashReporterDialog", "none"));
    pbSend->setText(QCoreApplication::translate("ZelCrashReporterDialog", "Send"));
    pbSend->setToolTip(
        QCoreApplication::translate("ZelCrashReporterDialog", "Queue information to be sent."));
    pbCancel->setText(QCoreApplication::translate("ZelCrashReporterDialog", "Later"));
    pbCancel->setToolTip(
        QCoreApplication::translate("ZelCrashReporterDialog", "Ask me next time about these dumps."));
    pbDelete->setText(QCoreApplication::translate("ZelCrashReporterDialog", "Ignore all"));
    pbDelete->setToolTip(
        QCoreApplication::translate("ZelCrashReporterDialog", "Delete all these dumps without sending."));
}
