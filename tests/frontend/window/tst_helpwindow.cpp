// The help window and its page descriptors, driven through real clicks.

#include "zelaboutwidget_v2.h"
#include "zelaboutwidgetcontainer.h"
#include "zelhelpeula.h"
#include "zelhelplibrary.h"
#include "zelhelpview.h"
#include "zelsettings.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

#include <memory>

namespace {

// Stands in for the desktop's browser: while it lives, web addresses opened through
// QDesktopServices land in its list. The handlers belong to the whole process, so one catcher at a
// time is enough.
class BrowserCatcher : public QObject
{
    Q_OBJECT

public:
    BrowserCatcher()
    {
        // Qt calls the handler by its name, so openUrl has to remain a slot that takes a QUrl.
        // Renaming it would still compile.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "openUrl");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
    }
    ~BrowserCatcher() override
    {
        // Once the handlers are removed, web addresses go to the desktop again and nothing points
        // at this object.
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }

    QList<QUrl> opened;

public slots:
    void openUrl(const QUrl &url) { opened.append(url); }
};

QCheckBox *showAgainBox(ZelAboutWidgetContainer *window)
{
    return window->findChild<QCheckBox *>(QStringLiteral("checkBoxShowAgain"));
}

// The page descriptor a data row names: 0 the about page, 1 the
// instructions, 2 the licence.
std::unique_ptr<ZelHelpWidgetController> pageOf(int which)
{
    // A number other than 0 or 1 gives the licence.
    if (which == 0)
        return std::make_unique<ZelAboutWidget_v2>();
    if (which == 1)
        return std::make_unique<ZelHelpLibrary>();
    return std::make_unique<ZelHelpEULA>();
}

// A click on a check box's indicator, not on its text.
void clickBox(QCheckBox *box)
{
    // The indicator sits at the left end of the box, so the click goes 6 pixels in and halfway
    // down.
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(6, box->height() / 2));
}

} // namespace

// The pages are small descriptors that put their address and title into one shared window. The
// tests act through a descriptor and then look at the window, which lets them see both the count a
// page keeps and what the user would see.
class TestHelpWindow : public QObject
{
    Q_OBJECT

private:
    // Each case gets a help window of its own, made with an owner as the
    // main window makes it, and gone with it.
    std::unique_ptr<QWidget> m_owner;
    // Borrowed: the window belongs to m_owner, so this pointer is good just between init and
    // cleanup.
    ZelAboutWidgetContainer *m_window = nullptr;

private slots:
    void init()
    {
        // The "Don't show again" choice is stored, and theShowAgainBox leaves it ticked. Clearing
        // the settings lets every case start with the instructions allowed.
        QSettings(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane")).clear();
        m_owner = std::make_unique<QWidget>();
        // The first call with an owner makes the window; later calls without one must return the
        // same object.
        m_window = ZelAboutWidgetContainer::instance(m_owner.get());
    }

    void cleanup()
    {
        // Deleting the owner deletes its child window, so the next init gets a new one.
        m_owner.reset();
        m_window = nullptr;
    }

    void theWindowIsMadeOnce()
    {
        QCOMPARE(m_window->parentWidget(), m_owner.get());
        QCOMPARE(ZelAboutWidgetContainer::instance(), m_window);
        QCOMPARE(m_window->objectName(), QStringLiteral("ZelAboutContainerWidget"));
        // Size, minimum and maximum agree, which keeps the user from resizing the window.
        QCOMPARE(m_window->size(), QSize(600, 700));
        QCOMPARE(m_window->minimumSize(), QSize(600, 700));
        QCOMPARE(m_window->maximumSize(), QSize(600, 700));
        // Having a parent would normally embed the widget, so this makes sure it is still a window
        // of its own.
        QVERIFY(m_window->isWindow());
        // The label is compared in full, so this text has to follow the program's version.
        QCOMPARE(m_window->findChild<QLabel *>(QStringLiteral("label_2"))->text(),
            QStringLiteral("Version: 0.32.03 (Linux)"));
        // The view starts below the 52 pixel header and ends at 660, which leaves 40 pixels at the
        // bottom of the 700 pixel window.
        QCOMPARE(m_window->helpView()->geometry(), QRect(0, 52, 600, 608));
    }

    void descriptors_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("heading");
        // The picture whose heading the window's header shows.
        QTest::addColumn<QString>("header");

        const QString help = QStringLiteral(":/help/pic/design/help/Help-Header-image.png");
        // The limit of -1 stands for no limit, as the row "about always" of the counting test
        // bears out.
        QTest::newRow("about") << 0 << QStringLiteral("About Corvane") << 1 << -1 << QStringLiteral("Corvane")
                               << QStringLiteral(":/help/pic/design/help/About-Header-image.png");
        QTest::newRow("instructions") << 1 << QStringLiteral("Corvane Instructions") << 2 << 2
                                      << QStringLiteral("Your music library") << help;
        QTest::newRow("licence") << 2 << QStringLiteral("End User License Agreement") << 4 << 1
                                 << QStringLiteral("End User License Agreement") << help;
    }

    // Each page is bundled with the program and comes up under its title,
    // without the box; the show count stays where it was.
    void descriptors()
    {
        QFETCH(int, which);
        QFETCH(QString, title);
        QFETCH(int, kind);
        QFETCH(int, limit);
        QFETCH(QString, heading);
        QFETCH(QString, header);
        const std::unique_ptr<ZelHelpWidgetController> page = pageOf(which);
        // Another page first: the header follows the page shown.
        pageOf(which == 0 ? 1 : 0)->show();
        QCOMPARE(page->title(), title);
        QCOMPARE(page->kind(), kind);
        QCOMPARE(page->maximumShowings(), limit);

        // Three plain showings are more than the limits of the instructions (2) and the licence
        // (1). All three must come up, and none may be counted.
        for (int i = 0; i < 3; ++i) {
            page->show();
            QVERIFY(m_window->isVisible());
            m_window->hide();
        }
        QCOMPARE(page->showCount(), 0);
        QCOMPARE(m_window->windowTitle(), title);
        // The window is hidden by now, so isVisible would be false for the box in either case;
        // isHidden tells whether the box itself was hidden.
        QVERIFY(showAgainBox(m_window)->isHidden());
        QCOMPARE(m_window->helpView()->source(), QUrl(page->address()));
        QVERIFY2(m_window->helpView()->toPlainText().startsWith(heading),
            qPrintable(m_window->helpView()->toPlainText().left(80)));

        // The heading is drawn from the left of the header; the version sits
        // on its right.
        auto *bar = m_window->findChild<QWidget *>(QStringLiteral("widget_4"));
        QVERIFY(bar);
        // The 300 by 51 pixels at the left hold the heading and stay clear of the version text,
        // which would make the pictures differ.
        const QRect headingArea(0, 0, 300, 51);
        // Both pictures are brought to the same pixel format, so that the comparison sees colours
        // and not differences in storage.
        const QImage drawn = bar->grab().toImage().copy(headingArea).convertToFormat(QImage::Format_RGB32);
        const QImage expected = QImage(header).copy(headingArea).convertToFormat(QImage::Format_RGB32);
        QVERIFY(!expected.isNull());
        // The loops take their bounds from the drawn picture, so the sizes must agree before
        // pixels are read from the other.
        QCOMPARE(drawn.size(), expected.size());
        // The differing pixels are counted to the end, so a failure tells a slight shift from a
        // wrong picture.
        int differing = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x)
                differing += drawn.pixel(x, y) != expected.pixel(x, y) ? 1 : 0;
        }
        QCOMPARE(differing, 0);
    }

    // The instructions tell what each answer of the trash can's question
    // does: "From the disk" deletes the files.
    void instructionsTellTheTrashAnswers()
    {
        ZelHelpLibrary instructions;
        instructions.show();
        // simplified() turns line breaks and runs of spaces into single spaces, so a sentence is
        // found wherever the page wraps it.
        const QString text = m_window->helpView()->toPlainText().simplified();
        for (const QString &answer : { QStringLiteral("Cancel keeps them"),
                 QStringLiteral("From the Corvane removes them from the library and leaves their files where "
                                "they are"),
                 QStringLiteral("From the disk removes them from the library and deletes their files from "
                                "the disk") })
            QVERIFY2(text.contains(answer), qPrintable(text));
    }

    void showLimitedCountsShowings_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QList<bool>>("shown"); // per call of showLimited(true)

        // The instructions may come up twice by themselves; the third and fourth calls must do
        // nothing.
        QTest::newRow("instructions twice") << 1 << QList<bool> { true, true, false, false };
        QTest::newRow("licence once") << 2 << QList<bool> { true, false };
        QTest::newRow("about always") << 0 << QList<bool> { true, true, true, true, true };
    }

    void showLimitedCountsShowings()
    {
        QFETCH(int, which);
        QFETCH(QList<bool>, shown);
        const std::unique_ptr<ZelHelpWidgetController> page = pageOf(which);
        for (const bool expected : shown) {
            // Hiding the window first makes its visibility tell about this call and not the one
            // before.
            m_window->hide();
            page->showLimited(true);
            QCOMPARE(m_window->isVisible(), expected);
        }
        // Calls that showed nothing are not counted: the instructions are called four times and
        // end at 2.
        QCOMPARE(page->showCount(), int(shown.count(true)));
    }

    // Only the instructions shown by themselves offer "Don't show again";
    // ticking it keeps them from coming up at the next start, at once.
    void theShowAgainBox()
    {
        ZelHelpLibrary instructions;
        ZelAboutWidget_v2 about;
        // The box belongs to the window and not to a page, so the same pointer serves for all the
        // pages shown below.
        QCheckBox *box = showAgainBox(m_window);
        QVERIFY(ZelSettings::showQuickStart());

        instructions.showLimited(true);
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        QVERIFY(box->isVisible());
        QVERIFY(!box->isChecked());
        QCOMPARE(box->text(), QStringLiteral("Don't show again"));
        // The setting is read right after each click, with the window still open, so storing it on
        // closing would fail here. The third click leaves the box ticked for the checks that
        // follow.
        clickBox(box);
        QVERIFY(box->isChecked());
        QVERIFY(!ZelSettings::showQuickStart());
        clickBox(box);
        QVERIFY(ZelSettings::showQuickStart());
        clickBox(box);
        QVERIFY(!ZelSettings::showQuickStart());

        // Another page hides the box and stores nothing.
        about.showLimited(true);
        QVERIFY(box->isHidden());
        QCOMPARE(m_window->kind(), 1);
        // Called with false, the instructions come up without the box, and the window is given
        // kind 0 in place of their own kind 2.
        instructions.showLimited(false);
        QVERIFY(box->isHidden());
        QCOMPARE(m_window->kind(), 0);
        instructions.show();
        QVERIFY(box->isHidden());
        // The box was hidden and other pages shown since it was ticked, and none of that may have
        // reset the choice.
        QVERIFY(!ZelSettings::showQuickStart());
        // The two showLimited calls count, with true and with false alike; the plain show after
        // them does not.
        QCOMPARE(instructions.showCount(), 2);
    }

    // A second page replaces the first in the same window.
    void aSecondPageReplacesTheFirst()
    {
        ZelAboutWidget_v2 about;
        ZelHelpEULA licence;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        // The about page is still on screen here, so the licence has to take over an open window.
        licence.show();
        QVERIFY(m_window->isVisible());
        QCOMPARE(ZelAboutWidgetContainer::instance(), m_window);
        QCOMPARE(m_window->windowTitle(), QStringLiteral("End User License Agreement"));
        QCOMPARE(m_window->helpView()->source(), QUrl(QStringLiteral("qrc:/help/eula.html")));
    }

    void closing_data()
    {
        QTest::addColumn<bool>("byButton");
        QTest::newRow("the Close button") << true;
        QTest::newRow("the frame") << false;
    }

    // The Close button hides the window and brings the main window back;
    // the frame only hides it.
    void closing()
    {
        QFETCH(bool, byButton);
        ZelAboutWidget_v2 about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        // The signal comes from the Close button alone; closing by the frame must leave the count
        // at 0.
        QSignalSpy closing(m_window, &ZelAboutWidgetContainer::dialogAboutToClose);
        bool hiddenBeforeSignal = false;
        // Notes the window's state at the moment of the signal, since a look afterwards could not
        // tell which came first. Whoever reacts to the signal must find the help window already
        // gone.
        connect(m_window, &ZelAboutWidgetContainer::dialogAboutToClose, this,
            [&] { hiddenBeforeSignal = !m_window->isVisible(); });
        if (byButton)
            QTest::mouseClick(
                m_window->findChild<QPushButton *>(QStringLiteral("buttonClose")), Qt::LeftButton);
        else
            m_window->close();
        QVERIFY(!m_window->isVisible());
        QCOMPARE(closing.size(), byButton ? 1 : 0);
        QCOMPARE(hiddenBeforeSignal, byButton);
        // Closing hides the window without deleting it, so the next page uses the same one.
        QCOMPARE(ZelAboutWidgetContainer::instance(), m_window);
    }

    // A link in a page goes to the desktop's browser; the window keeps its
    // page.
    void aClickedLinkGoesToTheBrowser()
    {
        // Set up before the click, so that the address does not reach a real browser.
        BrowserCatcher browser;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("links.html"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            "<html><body><p><a href=\"http://127.0.0.1:9/news\">News of the maker</a></p></body></html>");
        // Closing writes the buffered text to disk before the view loads the page.
        file.close();

        // The page is given to the window directly, without a descriptor, so that a page with a
        // known link can be used.
        m_window->setPage(QUrl::fromLocalFile(path).toString(), 0);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        ZelHelpView *view = m_window->helpView();
        QTextCursor cursor(view->document());
        // Three characters in is well inside the link, which starts the page. cursorRect answers
        // in the viewport's coordinates, so the click below goes to the viewport and not to the
        // view.
        cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::MoveAnchor, 3);
        const QPoint onLink = view->cursorRect(cursor).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, onLink);

        QCOMPARE(browser.opened, QList<QUrl> { QUrl(QStringLiteral("http://127.0.0.1:9/news")) });
        // The view would normally follow a link itself, so its source is checked as well as the
        // address handed out.
        QCOMPARE(view->source(), QUrl::fromLocalFile(path));
        QVERIFY(view->toPlainText().startsWith(QStringLiteral("News of the maker")));
    }

    void screenshot()
    {
        ZelAboutWidget_v2 about;
        ZelHelpLibrary instructions;
        // Shown this way the instructions have the "Don't show again" box, so the picture includes
        // it.
        instructions.showLimited(true);
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        const QString folder = qEnvironmentVariable("CORVANE_SCREENSHOTS");
        if (folder.isEmpty())
            QSKIP("CORVANE_SCREENSHOTS names no folder");
        QVERIFY(m_window->grab().save(folder + QStringLiteral("/help-instructions.png")));
        about.show();
        QVERIFY(m_window->grab().save(folder + QStringLiteral("/help-about.png")));
    }
};

// Two classes with Q_OBJECT are declared in this source file, and the moc output included below
// serves both.
QTEST_MAIN(TestHelpWindow)
#include "tst_helpwindow.moc"
