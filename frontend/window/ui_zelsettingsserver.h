#ifndef UI_ZELSETTINGSSERVER_H
#define UI_ZELSETTINGSSERVER_H

class QGroupBox;
class QHBoxLayout;
class QPushButton;
class QTableWidget;
class QVBoxLayout;
class QWidget;

// The Connection settings page's widgets: the table of known servers in a
// group box, with the row of buttons below it. The page owns the widgets;
// this object only points at them.
class Ui_ZelSettingsServer
{
public:
    QVBoxLayout *verticalLayout = nullptr;
    QGroupBox *groupBox_2 = nullptr;
    QVBoxLayout *verticalLayout_2 = nullptr;
    QTableWidget *twServers = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QPushButton *pbUseServer = nullptr;
    QPushButton *buttonAddMediaHost = nullptr;
    QPushButton *buttonRemoveMediaHost = nullptr;
    QPushButton *buttonEditMediaHost = nullptr;

    // Builds the widgets inside the page and sets their texts.
    void setupUi(QWidget *page);
    // Sets every text again, in the context "ZelSettingsServer".
    void retranslateUi(QWidget *page);
};

#endif // UI_ZELSETTINGSSERVER_H
