#ifndef UI_LIBRARYPAGEWIDGET_H
#define UI_LIBRARYPAGEWIDGET_H

class QHBoxLayout;
class QToolButton;
class QVBoxLayout;
class QWidget;
class ZelCategoriesTreeView;
class ZelPlayingNowWidget;
class ZelTracksTreeView;

// The library page's widgets and layouts, laid out the way its designer form
// was: the category tree, the "Playing Now" cover and the two add buttons in
// a fixed-width column on the left, the track table on the right. The page
// owns the widgets; this object only points at them.
class Ui_LibraryPageWidget
{
public:
    QHBoxLayout *horizontalLayout = nullptr;
    QVBoxLayout *verticalLayout_3 = nullptr;
    QVBoxLayout *verticalLayout_2 = nullptr;
    ZelCategoriesTreeView *trackCategories = nullptr;
    QHBoxLayout *horizontalLayout_2 = nullptr;
    ZelPlayingNowWidget *playingNowWidget = nullptr;
    QHBoxLayout *horizontalLayout_3 = nullptr;
    QToolButton *addPlaylistButton = nullptr;
    QToolButton *addRadioToolButton = nullptr;
    ZelTracksTreeView *tracks = nullptr;

    // Builds the widgets inside the page and sets their texts.
    void setupUi(QWidget *page);
    // Sets every text again, in the context "LibraryPageWidget".
    void retranslateUi(QWidget *page);
};

#endif // UI_LIBRARYPAGEWIDGET_H
