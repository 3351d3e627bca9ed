#ifndef ZELDIALOGPANELS_H
#define ZELDIALOGPANELS_H

#include <QSize>
#include <QString>

class QHBoxLayout;
class QPushButton;
class QWidget;

// The frame the small dialogs share: a 44-pixel top panel with the logo on
// the left and the maker's picture further right, and a bottom panel of the
// same background whose picture buttons sit between two expanding spacers.
namespace ZelDialogPanels {

// The top panel "topPanel": "label_2" (logo), a spacer, "label_3" (maker), a
// spacer; the spacers' size hints as given.
QWidget *makeTopPanel(QWidget *parent, QSize leftSpacer, QSize rightSpacer);

// A bottom panel with the given object names for itself and its layout,
// holding only its leading spacer; add the buttons with addPanelButton()
// and finish it with finishBottomPanel().
QWidget *makeBottomPanel(QWidget *parent, const QString &name, const QString &layoutName, QSize spacer);
void finishBottomPanel(QWidget *panel, QSize spacer);

// A picture button without text in a bottom panel.
QPushButton *addPanelButton(
    QWidget *panel, const QString &name, const QString &icon, QSize iconSize, bool flat);

} // namespace ZelDialogPanels

#endif // ZELDIALOGPANELS_H
