#ifndef UI_ZELSETTINGSDIALOG_H
#define UI_ZELSETTINGSDIALOG_H

class QDialog;
class QHBoxLayout;
class QPushButton;
class QSpacerItem;
class QToolButton;
class QVBoxLayout;
class QWidget;

// The settings window's widgets: a top panel with the three page buttons,
// the page area, and a bottom panel with Cancel and OK. The dialog owns the
// widgets; this object only points at them.
class Ui_ZelSettingsDialog
{
public:
    QVBoxLayout *verticalLayout = nullptr;
    QWidget *widget = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QSpacerItem *horizontalSpacer = nullptr;
    QToolButton *buttonGeneral = nullptr;
    QToolButton *buttonServer = nullptr;
    QToolButton *buttonUpnp = nullptr;
    QSpacerItem *horizontalSpacer_2 = nullptr;
    QWidget *pageContainer = nullptr;
    QWidget *widget_3 = nullptr;
    QHBoxLayout *horizontalLayout_3 = nullptr;
    QSpacerItem *horizontalSpacer_3 = nullptr;
    QPushButton *buttonCancel = nullptr;
    QPushButton *buttonOk = nullptr;
    QSpacerItem *horizontalSpacer_4 = nullptr;

    // Builds the widgets inside the dialog and sets their texts.
    void setupUi(QDialog *dialog);
    // Sets every text again, in the context "ZelSettingsDialog".
    void retranslateUi(QDialog *dialog);
};

#endif // UI_ZELSETTINGSDIALOG_H
