#ifndef LINEEDITCLEARABLE_H
#define LINEEDITCLEARABLE_H

#include <QLineEdit>

class QToolButton;

// A line edit with a clear button inside its right edge, shown while there
// is text.
class LineEditClearable : public QLineEdit
{
    Q_OBJECT

public:
    explicit LineEditClearable(QWidget *parent = nullptr);

    QToolButton *clearButton() const { return m_clearButton; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void updateClose(const QString &text);

private:
    QToolButton *m_clearButton;
};

#endif // LINEEDITCLEARABLE_H
