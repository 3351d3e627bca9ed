#ifndef ZELLISTEDITORTYPEDIALOG_H
#define ZELLISTEDITORTYPEDIALOG_H

#include <QDialog>

// The list editor's entry: one link per tag-value list. A link opens the
// editor of that list (a child of this dialog's parent) and closes this one.
class ZelListEditorTypeDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ZelListEditorTypeDialog(QWidget *parent = nullptr);

signals:
    // Cancel was clicked (not emitted when a link is chosen).
    void dialogAboutToClose();

private slots:
    void linkActivated(const QString &link);
};

#endif // ZELLISTEDITORTYPEDIALOG_H
