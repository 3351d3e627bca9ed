/*
 * Lays a borderless child button over the right end of the field: the constructor reserves room
 * for it, each resize moves it, and each text change shows or hides it.
 */
#include "lineeditclearable.h"

#include <QPixmap>
#include <QStyle>
#include <QToolButton>

LineEditClearable::LineEditClearable(QWidget *parent)
    : QLineEdit(parent)
    , m_clearButton(new QToolButton(this))
{
    const QPixmap picture(QStringLiteral(":/pic/design/clear_filter.png"));
    m_clearButton->setIcon(QIcon(picture));
    m_clearButton->setIconSize(picture.size());
    m_clearButton->setCursor(Qt::ArrowCursor);
    m_clearButton->setStyleSheet(
        QStringLiteral("QToolButton {border: none; background: none; padding: 0px;}"));
    m_clearButton->hide();
    connect(m_clearButton, &QToolButton::clicked, this, &QLineEdit::clear);
    connect(this, &QLineEdit::textChanged, this, &LineEditClearable::updateClose);

    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const QSize button = m_clearButton->sizeHint();
    // The padding keeps typed text from running under the button: a button 16 px wide and a 2 px
    // frame give 16 + 2 + 1 = 19 px.
    setStyleSheet(QStringLiteral("QLineEdit { padding-right: %1px; } ").arg(button.width() + frame + 1));
    const QSize hint = minimumSizeHint();
    setMinimumSize(qMax(hint.width(), button.height() + 2 * frame + 2),
        qMax(hint.height(), button.height() + 2 * frame + 2));
}

void LineEditClearable::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const QSize button = m_clearButton->sizeHint();
    // rect().bottom() is the height less 1, so halving rounds an uneven gap up: height 25 and
    // button 16 give (24 + 2 - 16) / 2 = 5.
    m_clearButton->move(rect().right() - frame - button.width(), (rect().bottom() + 2 - button.height()) / 2);
}

void LineEditClearable::updateClose(const QString &text)
{
    m_clearButton->setVisible(!text.isEmpty());
}
