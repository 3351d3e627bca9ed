#ifndef ZELLISTEDITORADDDIALOG_H
#define ZELLISTEDITORADDDIALOG_H

#include "zellistkind.h"

#include <QDialog>

class QLineEdit;

// Asks the list editor for a new value: for genres a genre ("leItem") and a
// sub-genre ("leSubitem"); for the other lists only the value, in
// "leSubitem".
class ZelListEditorAddDialog : public QDialog
{
    Q_OBJECT

public:
    ZelListEditorAddDialog(QWidget *parent, ZelListKind kind);

    QString itemText() const;
    QString subitemText() const;

private:
    QLineEdit *m_item;
    QLineEdit *m_subitem;
};

#endif // ZELLISTEDITORADDDIALOG_H
