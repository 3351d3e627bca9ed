/*
 * Turns an OK click into a refresh signal that carries the library to rescan. The constructor
 * builds the text with a placeholder, setLibrary() fills in the name and stores the library, and
 * accept() emits what was stored. Call setLibrary() before showing the dialog.
 */
#include "zelsuggestrescandialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

ZelSuggestRescanDialog::ZelSuggestRescanDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ZelSuggestRescanDialog"));
    resize(428, 171);
    setWindowTitle(tr("Rescan library?"));
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("lbMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    // The name comes from the server: shown as it is, never as markup.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setText(
        tr("Library \"<lib_name>\" was re-connected, thus added without rescan. If you have made any "
           "changes during the time it was disconnected, you should rescan it by pressing \"OK\"."));
    layout->addWidget(m_message);
    auto *buttons
        = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &ZelSuggestRescanDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QWidget::close);
    // Keeps the translated text with its placeholder, so a later setLibrary() starts from it again
    // and not from a label already filled in.
    m_messageTemplate = m_message->text();
}

void ZelSuggestRescanDialog::setLibrary(const ZelLibrary &lib)
{
    m_library = lib;
    QString text = m_messageTemplate;
    m_message->setText(text.replace(QStringLiteral("<lib_name>"), lib.Name));
}

QString ZelSuggestRescanDialog::message() const
{
    return m_message->text();
}

// Does not call QDialog::accept(), so the dialog result is not Accepted: callers learn of OK
// through refresh().
void ZelSuggestRescanDialog::accept()
{
    emit refresh(m_library);
    close();
}
