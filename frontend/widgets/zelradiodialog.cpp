/*
 * Edits a copy of a station in three fields and hands the result to a callback. setRadio fills the
 * title and address at once and queues a query for the genres; executeTask later receives the
 * reply, rebuilds the combo box and selects the station's genre. On accept, radio() merges the
 * fields back into the copy and the callback decides whether the dialog may hide. The genre list
 * and the combo box share one order, so a combo index is also an index into the list.
 */
#include "zelradiodialog.h"

#include "logger.h"
#include "zelcategorytype.h"
#include "zeldbitemsquery.h"
#include "zelstream.h"
#include "zeltask.h"
#include "zeltaskmanager.h"
#include "zeltasktype.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMutexLocker>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The QWidget selector reaches the panel's children too, so the background image would also be
// drawn behind the buttons without their own style.
const QString panelStyle = QStringLiteral(
    "QWidget {\n\tbackground-image: url(:/pic/design/top_panel_bg.png);\n\tborder: none;\n}");
const QString buttonStyle = QStringLiteral("QWidget {\n  background: none;\n}");

QPushButton *iconButton(const QString &name, const QString &icon, QSize size, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(name);
    button->setIcon(QIcon(icon));
    button->setIconSize(size);
    button->setFlat(true);
    // An auto-default button becomes the default when it gets the focus. With this off, Enter in a
    // field keeps going to the one button set as default.
    button->setAutoDefault(false);
    button->setStyleSheet(buttonStyle);
    return button;
}

} // namespace

ZelRadioDialog::ZelRadioDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ZelRadioDialog"));
    resize(423, 268);
    setWindowTitle(tr("Radio Editor"));

    auto *outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout_2"));
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);

    auto *topPanel = new QWidget(this);
    topPanel->setObjectName(QStringLiteral("topPanel"));
    topPanel->setMinimumHeight(44);
    topPanel->setStyleSheet(panelStyle);
    auto *top = new QHBoxLayout(topPanel);
    top->setObjectName(QStringLiteral("horizontalLayout"));
    top->setContentsMargins(
        10, top->contentsMargins().top(), top->contentsMargins().right(), top->contentsMargins().bottom());
    auto *logo = new QLabel(topPanel);
    logo->setObjectName(QStringLiteral("label_2"));
    logo->setPixmap(QPixmap(QStringLiteral(":/pic/design/logo.png")));
    top->addWidget(logo);
    top->addSpacerItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto *maker = new QLabel(topPanel);
    maker->setObjectName(QStringLiteral("label_3"));
    maker->setPixmap(QPixmap(QStringLiteral(":/pic/design/drovan_audio.png")));
    top->addWidget(maker);
    top->addSpacerItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    outer->addWidget(topPanel);
    outer->addSpacerItem(new QSpacerItem(20, 7, QSizePolicy::Minimum, QSizePolicy::Expanding));

    auto *fields = new QWidget(this);
    fields->setObjectName(QStringLiteral("widget"));
    auto *column = new QVBoxLayout(fields);
    column->setObjectName(QStringLiteral("verticalLayout"));
    auto *titleLabel = new QLabel(tr("Title"), fields);
    titleLabel->setObjectName(QStringLiteral("labelTitle"));
    column->addWidget(titleLabel);
    m_titleLineEdit = new QLineEdit(fields);
    m_titleLineEdit->setObjectName(QStringLiteral("titleLineEdit"));
    column->addWidget(m_titleLineEdit);
    auto *urlLabel = new QLabel(tr("Url"), fields);
    urlLabel->setObjectName(QStringLiteral("urlLabel"));
    column->addWidget(urlLabel);
    m_urlLineEdit = new QLineEdit(fields);
    m_urlLineEdit->setObjectName(QStringLiteral("urlLineEdit"));
    column->addWidget(m_urlLineEdit);
    auto *genreLabel = new QLabel(tr("Genre"), fields);
    genreLabel->setObjectName(QStringLiteral("genreLabel"));
    column->addWidget(genreLabel);
    m_genreComboBox = new QComboBox(fields);
    m_genreComboBox->setObjectName(QStringLiteral("genreComboBox"));
    m_genreComboBox->setEditable(true);
    // A typed name stays a typed name; it never becomes an entry.
    m_genreComboBox->setInsertPolicy(QComboBox::NoInsert);
    column->addWidget(m_genreComboBox);
    outer->addWidget(fields);
    outer->addSpacerItem(new QSpacerItem(20, 8, QSizePolicy::Minimum, QSizePolicy::Expanding));

    auto *bottomPanel = new QWidget(this);
    bottomPanel->setObjectName(QStringLiteral("bottomPanel"));
    bottomPanel->setMinimumHeight(44);
    bottomPanel->setStyleSheet(panelStyle);
    auto *bottom = new QHBoxLayout(bottomPanel);
    bottom->setObjectName(QStringLiteral("horizontalLayout_3"));
    const QMargins margins = bottom->contentsMargins();
    bottom->setContentsMargins(margins.left(), 0, margins.right(), 0);
    bottom->addSpacerItem(new QSpacerItem(127, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_cancelButton = iconButton(QStringLiteral("cancelButton"),
        QStringLiteral(":/pic/design/cancel_button.png"), QSize(79, 28), bottomPanel);
    bottom->addWidget(m_cancelButton);
    m_acceptButton = iconButton(QStringLiteral("acceptButton"),
        QStringLiteral(":/pic/design/accept_button.png"), QSize(82, 28), bottomPanel);
    m_acceptButton->setDefault(true);
    bottom->addWidget(m_acceptButton);
    bottom->addSpacerItem(new QSpacerItem(126, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    outer->addWidget(bottomPanel);

    setModal(true);
    connect(m_acceptButton, &QPushButton::clicked, this, &ZelRadioDialog::acceptClicked);
    connect(m_cancelButton, &QPushButton::clicked, this, &ZelRadioDialog::cancelClicked);
}

// Two copies are kept: radio() writes the form into m_radio, while m_loaded stays as given so that
// acceptClicked can detect changes.
void ZelRadioDialog::setRadio(const ZelRadio &radio)
{
    Logger::debug(QStringLiteral("ZelRadioDialog::setRadio"));
    m_radio = radio;
    m_loaded = radio;
    m_titleLineEdit->setText(radio.Title);
    m_urlLineEdit->setText(radio.Url);
    // Blanks the genre until the reply arrives, as the entries may be missing or left from an
    // earlier station.
    m_genreComboBox->setCurrentIndex(-1);
    ZelTaskManager::instance()->addGetDbItemsTask(
        ZelDbItemsQuery(ctGenres, ZelLibrary(), true), listenerId());
}

// Updates m_radio as a side effect and returns a copy. Whatever the form does not edit keeps the
// value setRadio loaded.
ZelRadio ZelRadioDialog::radio()
{
    m_radio.Title = m_titleLineEdit->text();
    m_radio.Url = m_urlLineEdit->text();
    const int current = m_genreComboBox->currentIndex();
    const QString text = m_genreComboBox->currentText();
    // Typing into the editable box leaves the current index on the old entry, so the text must
    // match as well. With "Rock" at index 2 and "Rocky" typed, the index is still 2 but the names
    // differ, and the text is taken as a typed genre with id -1.
    if (current >= 0 && current < m_genres.size() && text == m_genres.at(current).Name) {
        m_radio.genre = m_genres.at(current);
    } else if (!text.isEmpty()) {
        m_radio.genre.id = -1;
        m_radio.genre.Name = text;
    } else if (current >= 0 && current < m_genres.size()) {
        // The genre the box showed, erased: no genre, as the empty entry
        // gives. A box with no entry shown (a sub-genre is not offered)
        // keeps the station's genre.
        m_radio.genre = ZelGenre(-1, -1, QString());
    }
    return m_radio;
}

void ZelRadioDialog::setAcceptCheck(AcceptCheck check, void *userData)
{
    m_acceptCheck = check;
    m_acceptCheckData = userData;
}

// An unchanged form hides without consulting the check. A genre that is not among the entries
// shows as empty text, which differs from its loaded name, so that station goes through the check
// even when the user touched nothing.
void ZelRadioDialog::acceptClicked()
{
    if (m_titleLineEdit->text() == m_loaded.Title && m_urlLineEdit->text() == m_loaded.Url
        && m_genreComboBox->currentText() == m_loaded.genre.Name) {
        hide();
        return;
    }
    // With no check set, every edit is accepted. A check that returns false leaves the dialog open
    // with the entries as typed.
    if (!m_acceptCheck || m_acceptCheck(radio(), m_acceptCheckData))
        hide();
}

void ZelRadioDialog::cancelClicked()
{
    hide();
}

// Receives finished tasks. The task's mutex is held until return, and the status is set before the
// type is looked at, so a task of another type is marked done too.
void ZelRadioDialog::executeTask(ZelTask *task, QDataStream *stream)
{
    QMutexLocker locker(&task->mutex);
    task->status = ZelTask::tsDone;
    if (task->taskType != ttGetDbItems)
        return;
    // The reply starts with the query it answers; it has to be read first to reach the list behind
    // it.
    ZelDbItemsQuery query;
    *stream >> query;
    if (query.type == quint64(ctGenres)) {
        Logger::debug(QStringLiteral("Genres got"));
        QList<ZelGenre> received;
        zelReadList(*stream, received);
        m_genres.clear();
        for (const ZelGenre &genre : std::as_const(received)) {
            // Sub-genres, which have a parent id, are not offered.
            if (genre.idParent == -1)
                m_genres.append(genre);
        }
        // The nameless entry stands for "no genre". An empty name sorts before the others and the
        // sort is stable, so it stays first: Rock, Jazz and a sub-genre Punk become "", Jazz,
        // Rock.
        m_genres.prepend(ZelGenre(-1, -1, QString()));
        std::stable_sort(m_genres.begin(), m_genres.end(),
            [](const ZelGenre &a, const ZelGenre &b) { return a.Name < b.Name; });
        // Filled in list order to keep the indexes equal. Adding the first item to an empty box
        // makes it current, so the selection has to be set after this loop.
        m_genreComboBox->clear();
        for (const ZelGenre &genre : std::as_const(m_genres))
            m_genreComboBox->addItem(genre.Name);
    }
    // Matches by id, not name. A station whose genre id is -1 gets the empty entry at index 0; an
    // id not in the list, such as a sub-genre's, leaves -1 and a blank box.
    int selected = -1;
    for (int i = 0; i < m_genres.size(); ++i) {
        if (m_genres.at(i).id == m_radio.genre.id) {
            selected = i;
            break;
        }
    }
    m_genreComboBox->setCurrentIndex(selected);
}
