#ifndef UI_ZELSETTINGSUPNP_H
#define UI_ZELSETTINGSUPNP_H

class QCheckBox;
class QFrame;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QSpacerItem;
class QVBoxLayout;
class QWidget;

// The UPnP settings page's widgets: the category list in a frame on the
// left; the sorting type, the name, the port and the transcoding switch in
// a frame on the right. The page owns the widgets; this object only points
// at them.
class Ui_ZelSettingsUpnp
{
public:
    QHBoxLayout *horizontalLayout = nullptr;
    QFrame *frame = nullptr;
    QVBoxLayout *verticalLayout = nullptr;
    QListWidget *lwCategories = nullptr;
    QFrame *frame_2 = nullptr;
    QVBoxLayout *verticalLayout_2 = nullptr;
    QGroupBox *groupBox = nullptr;
    QVBoxLayout *verticalLayout_3 = nullptr;
    QRadioButton *rbClassic = nullptr;
    QRadioButton *rbGenre = nullptr;
    QLabel *label = nullptr;
    QLineEdit *leServerName = nullptr;
    QLabel *label_2 = nullptr;
    QLineEdit *editUpnpServerPort = nullptr;
    QCheckBox *transcodingCheckBox = nullptr;
    QSpacerItem *verticalSpacer = nullptr;
    QLabel *label_3 = nullptr;

    // Builds the widgets inside the page and sets their texts.
    void setupUi(QWidget *page);
    // Sets every text again, in the context "ZelSettingsUpnp".
    void retranslateUi(QWidget *page);
};

#endif // UI_ZELSETTINGSUPNP_H
