#ifndef UI_ZELCRASHREPORTERDIALOG_H
#define UI_ZELCRASHREPORTERDIALOG_H

class QDialog;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpacerItem;
class QTableView;
class QVBoxLayout;

// The crash report dialog's widgets and layouts, laid out the way the
// designer form was: the explanation on top, a framed panel with the report
// list, the reply address and the description, and a row of three centred
// buttons. The dialog owns the widgets; this object only points at them.
class Ui_ZelCrashReporterDialog
{
public:
    QVBoxLayout *verticalLayout_2 = nullptr;
    QLabel *lbAbout = nullptr;
    QFrame *frame = nullptr;
    QVBoxLayout *verticalLayout = nullptr;
    QLabel *lbReports = nullptr;
    QTableView *twCrashList = nullptr;
    QLabel *lbDesc = nullptr;
    QHBoxLayout *horizontalLayout_2 = nullptr;
    QLabel *label = nullptr;
    QLineEdit *lineEdit_emailToReply = nullptr;
    QPlainTextEdit *teDescription = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QSpacerItem *horizontalSpacer = nullptr;
    QPushButton *pbSend = nullptr;
    QPushButton *pbCancel = nullptr;
    QPushButton *pbDelete = nullptr;
    QSpacerItem *horizontalSpacer_2 = nullptr;

    // Builds the widgets inside the dialog and sets their texts.
    void setupUi(QDialog *dialog);
    // Sets every text again, in the context "ZelCrashReporterDialog".
    void retranslateUi(QDialog *dialog);
};

#endif // UI_ZELCRASHREPORTERDIALOG_H
