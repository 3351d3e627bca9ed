#ifndef UI_COVERARTWIDGET_H
#define UI_COVERARTWIDGET_H

class QHBoxLayout;
class QLabel;
class QSpacerItem;
class QToolButton;
class QVBoxLayout;
class QWidget;

// The cover field's form: a caption, the picture between two spacers and
// the find and change buttons below it.
class Ui_CoverArtWidget
{
public:
    QVBoxLayout *verticalLayout = nullptr;
    QSpacerItem *verticalSpacer = nullptr;
    QLabel *label = nullptr;
    QHBoxLayout *horizontalLayout_2 = nullptr;
    QSpacerItem *horizontalSpacer = nullptr;
    QLabel *artLabel = nullptr;
    QSpacerItem *horizontalSpacer_2 = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QToolButton *findButton = nullptr;
    QToolButton *changeButton = nullptr;

    void setupUi(QWidget *CoverArtWidget);
    void retranslateUi(QWidget *CoverArtWidget);
};

#endif // UI_COVERARTWIDGET_H
