/*
 * Asks for one line of text and passes it to an optional callback that can refuse it. Return in
 * the field and a click on the accept button both lead to acceptClicked, which hides the dialog
 * only on approval; cancelClicked hides it without asking. The owner sets the title, text and
 * check beforehand and can still read the text after the dialog is hidden.
 */
#include "zelrenamedialog.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString buttonStyle = QStringLiteral("QWidget {\n  background: none;\n}");

} // namespace

ZelRenameDialog::ZelRenameDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ZelRenameDialog"));
    resize(390, 73);
    // Equal minimum and maximum heights fix the height at 73 pixels; 16777215 is Qt's largest
    // widget size, so the width stays free.
    setMinimumSize(0, 73);
    setMaximumSize(16777215, 73);
    setLayoutDirection(Qt::LeftToRight);
    setWindowTitle(tr("Enter new album name"));

    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    auto *nameRow = new QHBoxLayout;
    nameRow->setObjectName(QStringLiteral("horizontalLayout_2"));
    m_nameLineEdit = new QLineEdit(this);
    m_nameLineEdit->setObjectName(QStringLiteral("nameLineEdit"));
    nameRow->addWidget(m_nameLineEdit);
    verticalLayout->addLayout(nameRow);

    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("widget"));
    panel->setMinimumHeight(44);
    panel->setStyleSheet(QStringLiteral(
        "QWidget {\n\tbackground-image: url(:/pic/design/top_panel_bg.png);\n\tborder: none;\n}"));
    auto *buttons = new QHBoxLayout(panel);
    buttons->setObjectName(QStringLiteral("horizontalLayout"));
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addSpacerItem(new QSpacerItem(99, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // A tool button cannot become a dialog's default button, so Enter never falls to Cancel that
    // way.
    m_cancelButton = new QToolButton(panel);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->setIcon(QIcon(QStringLiteral(":/pic/design/cancel_button.png")));
    m_cancelButton->setIconSize(QSize(79, 28));
    m_cancelButton->setStyleSheet(buttonStyle);
    buttons->addWidget(m_cancelButton);
    m_acceptButton = new QPushButton(panel);
    m_acceptButton->setObjectName(QStringLiteral("acceptButton"));
    m_acceptButton->setIcon(QIcon(QStringLiteral(":/pic/design/accept_button.png")));
    m_acceptButton->setIconSize(QSize(82, 28));
    m_acceptButton->setAutoDefault(false);
    m_acceptButton->setDefault(true);
    m_acceptButton->setFlat(true);
    m_acceptButton->setStyleSheet(buttonStyle);
    buttons->addWidget(m_acceptButton);
    buttons->addSpacerItem(new QSpacerItem(100, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout->addWidget(panel);

    setModal(true);
    // The shortcut takes Return while the field has the focus, before the dialog's own
    // default-button handling sees it. animateClick shows the button pressed and then emits
    // clicked, so the key follows the same path as the mouse.
    auto *returnKey = new QShortcut(QKeySequence(Qt::Key_Return), m_nameLineEdit);
    returnKey->setContext(Qt::WidgetShortcut);
    connect(returnKey, &QShortcut::activated, m_acceptButton, [this] { m_acceptButton->animateClick(); });
    connect(m_acceptButton, &QPushButton::clicked, this, &ZelRenameDialog::acceptClicked);
    connect(m_cancelButton, &QToolButton::clicked, this, &ZelRenameDialog::cancelClicked);
}

void ZelRenameDialog::setTitle(const QString &title)
{
    setWindowTitle(title);
}

void ZelRenameDialog::setText(const QString &text)
{
    m_nameLineEdit->setText(text);
}

QString ZelRenameDialog::text() const
{
    return m_nameLineEdit->text();
}

// The pointer is handed back to the check untouched, so what it points to must live as long as the
// check can be called. Without a check any text passes, even an empty one.
void ZelRenameDialog::setAcceptCheck(AcceptCheck check, void *userData)
{
    m_acceptCheck = check;
    m_acceptCheckData = userData;
}

// The dialog is kept and shown again for the next name; the keyboard would
// otherwise stay on the button last clicked, where a typed space presses it.
void ZelRenameDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // This focus reason does not select the existing text, as tabbing into the field would.
    m_nameLineEdit->setFocus(Qt::OtherFocusReason);
}

void ZelRenameDialog::acceptClicked()
{
    // Sent before the check runs, so receivers also get it for a name that is then refused and
    // leaves the dialog open.
    emit dialogAboutToClose();
    const QString entered = m_nameLineEdit->text();
    if (!m_acceptCheck || m_acceptCheck(entered, m_acceptCheckData))
        hide();
}

void ZelRenameDialog::cancelClicked()
{
    emit dialogAboutToClose();
    hide();
}
