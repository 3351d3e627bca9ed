/*
 * Builds a page with a fixed-width column on the left and a track table that takes the rest of the
 * width. setupUi creates each widget as a child of the page, names it, sets its view behaviour and
 * puts it into nested layouts. Only then does it call retranslateUi, which writes through the
 * button pointers, and connectSlotsByName, which finds widgets by name. The two methods share the
 * member pointers, so retranslateUi needs a setupUi call before it.
 */
#include "ui_librarypagewidget.h"

#include "zelcategoriestreeview.h"
#include "zelplayingnowwidget.h"
#include "zeltrackstreeview.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// Colours the alternate rows only; it shows because setupUi also turns alternating row colours on
// for the tree.
const char *const categoriesStyle = "QTreeView {\n     alternate-background-color: rgb(243, 247, 251);\n}\n";

// The table draws its own group rows: no branch lines or arrows in any state.
const char *const tracksStyle = "QTreeView {\n"
                                "     alternate-background-color: rgb(243, 247, 251);\n"
                                "}\n"
                                "QTreeView::branch {\n"
                                "     background: none;\n"
                                "     border: none;\n"
                                "}\n"
                                "QTreeView::branch:has-siblings:!adjoins-item {\n"
                                "     background: none;\n"
                                "     border: none;\n"
                                "}\n"
                                "QTreeView::branch:has-siblings:adjoins-item {\n"
                                "     background: none;\n"
                                "     border: none;\n"
                                "}\n"
                                "QTreeView::branch:!has-children:!has-siblings:adjoins-item {\n"
                                "     background: none;\n"
                                "     border: none;\n"
                                "}\n"
                                "QTreeView::branch:closed:has-children:has-siblings {\n"
                                "     background: none;\n"
                                "     border: none;\n"
                                "}\n"
                                "QTreeView::branch:has-children:!has-siblings:closed {\n"
                                "     background: none;\n"
                                "     border: none;\n"
                                "}\n"
                                "QTreeView::branch:open:has-children:has-siblings {\n"
                                "     background: none;\n"
                                "     border: none;\n"
                                "}\n"
                                "QTreeView::branch:open:has-children:!has-siblings {\n"
                                "     background: none;\n"
                                "     border: none;\n"
                                "}\n";

// Serves as minimum and maximum width of the tree and as minimum width and height of the cover, so
// the column keeps one width.
constexpr int LEFT_COLUMN_WIDTH = 225;
// Two buttons take 2 x 100 = 200 of the column's 225 pixels, which leaves 25 for the spacing; much
// wider buttons would widen the column.
constexpr int BUTTON_WIDTH = 100;
// Equal to Qt's QWIDGETSIZE_MAX, 2^24 - 1, the default upper limit of a widget, so a height set to
// it is in effect unlimited.
constexpr int MAX_SIZE = 16777215;

} // namespace

void Ui_LibraryPageWidget::setupUi(QWidget *page)
{
    // A name the caller has already given the page is kept.
    if (page->objectName().isEmpty())
        page->setObjectName(QStringLiteral("LibraryPageWidget"));
    page->resize(569, 406);
    page->setMouseTracking(false);
    page->setAcceptDrops(false);

    // Constructed with the page, so it becomes the page's own layout; the layouts made without a
    // parent below get their owner when they are added to another one.
    horizontalLayout = new QHBoxLayout(page);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    verticalLayout_3 = new QVBoxLayout();
    verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));
    horizontalLayout->addLayout(verticalLayout_3);

    verticalLayout_2 = new QVBoxLayout();
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));

    trackCategories = new ZelCategoriesTreeView(page);
    trackCategories->setObjectName(QStringLiteral("trackCategories"));
    // Fixed across and expanding down: the tree takes the height that the cover and the buttons
    // leave over.
    QSizePolicy fixedWidth(QSizePolicy::Fixed, QSizePolicy::Expanding);
    trackCategories->setSizePolicy(fixedWidth);
    trackCategories->setMinimumSize(LEFT_COLUMN_WIDTH, 0);
    trackCategories->setMaximumSize(LEFT_COLUMN_WIDTH, MAX_SIZE);
    trackCategories->setAcceptDrops(true);
    trackCategories->setStyleSheet(QString::fromLatin1(categoriesStyle));
    trackCategories->setEditTriggers(QAbstractItemView::NoEditTriggers);
    trackCategories->setDragEnabled(true);
    trackCategories->setDragDropMode(QAbstractItemView::DragDrop);
    // Without a modifier key a drop is proposed as a move, not as a copy.
    trackCategories->setDefaultDropAction(Qt::MoveAction);
    trackCategories->setAlternatingRowColors(true);
    trackCategories->setSelectionMode(QAbstractItemView::SingleSelection);
    trackCategories->setRootIsDecorated(false);
    // A double click leaves the branches as they are, but the view still emits its doubleClicked
    // signal.
    trackCategories->setExpandsOnDoubleClick(false);
    trackCategories->header()->setVisible(false);
    verticalLayout_2->addWidget(trackCategories);

    horizontalLayout_2 = new QHBoxLayout();
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    playingNowWidget = new ZelPlayingNowWidget(page);
    playingNowWidget->setObjectName(QStringLiteral("playingNowWidget"));
    playingNowWidget->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    playingNowWidget->setMinimumSize(LEFT_COLUMN_WIDTH, LEFT_COLUMN_WIDTH);
    horizontalLayout_2->addWidget(playingNowWidget);
    verticalLayout_2->addLayout(horizontalLayout_2);

    horizontalLayout_3 = new QHBoxLayout();
    horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
    addPlaylistButton = new QToolButton(page);
    addPlaylistButton->setObjectName(QStringLiteral("addPlaylistButton"));
    addPlaylistButton->setMinimumSize(BUTTON_WIDTH, 0);
    addPlaylistButton->setMaximumSize(BUTTON_WIDTH, MAX_SIZE);
    horizontalLayout_3->addWidget(addPlaylistButton);
    addRadioToolButton = new QToolButton(page);
    addRadioToolButton->setObjectName(QStringLiteral("addRadioToolButton"));
    addRadioToolButton->setMinimumSize(BUTTON_WIDTH, 0);
    addRadioToolButton->setMaximumSize(BUTTON_WIDTH, MAX_SIZE);
    horizontalLayout_3->addWidget(addRadioToolButton);
    verticalLayout_2->addLayout(horizontalLayout_3);
    horizontalLayout->addLayout(verticalLayout_2);

    tracks = new ZelTracksTreeView(page);
    tracks->setObjectName(QStringLiteral("tracks"));
    tracks->setStyleSheet(QString::fromLatin1(tracksStyle));
    tracks->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tracks->setDragEnabled(true);
    tracks->setDragDropMode(QAbstractItemView::DragDrop);
    tracks->setDefaultDropAction(Qt::MoveAction);
    tracks->setAlternatingRowColors(true);
    // Several tracks can be selected with Ctrl or Shift and dragged together, while the category
    // tree allows one item.
    tracks->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Without indentation child rows start at the same left edge as top-level rows, which fits the
    // blanked branches in tracksStyle.
    tracks->setIndentation(0);
    tracks->setRootIsDecorated(false);
    tracks->setSortingEnabled(true);
    tracks->setExpandsOnDoubleClick(false);
    tracks->header()->setDefaultSectionSize(10);
    // Lets a column shrink to 10 pixels; otherwise the minimum given by the widget style would
    // apply.
    tracks->header()->setMinimumSectionSize(10);
    horizontalLayout->addWidget(tracks);

    retranslateUi(page);
    // Connects page slots named on_objectName_signalName to the matching child widgets, so it has
    // to run after all names are set, and renaming an object above breaks such a connection
    // without a compile error.
    QMetaObject::connectSlotsByName(page);
}

void Ui_LibraryPageWidget::retranslateUi(QWidget *page)
{
    // The context and the English text together are the translation key; a changed text shows in
    // English until the translations are updated too.
    page->setWindowTitle(QCoreApplication::translate("LibraryPageWidget", "Form"));
    addPlaylistButton->setText(QCoreApplication::translate("LibraryPageWidget", "Add Playlist"));
    addRadioToolButton->setText(QCoreApplication::translate("LibraryPageWidget", "Add Radio"));
}
