// The small dialogs and windows, driven through real clicks and keys.

#include "zelcomingsoonwidget.h"
#include "zelcoverartsizewarning.h"
#include "zelradiodialog.h"
#include "zelradiopagewidget.h"
#include "zelrenamedialog.h"
#include "zelsavetofilewarning.h"
#include "zelsuggestrescandialog.h"
#include "zelupdaterprogress.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// An accept check that turns every name down. userData must point to a live int; each call adds
// one to it, so a test can tell how often the dialog asked.
bool refuseAll(const QString &, void *userData)
{
    ++*static_cast<int *>(userData);
    return false;
}

// Searches all descendants, not just direct children, and gives null unless both the type and the
// object name match. The names passed in must therefore stay equal to the object names the dialogs
// set.
template <typename T> T *child(QWidget *parent, const char *name)
{
    return parent->findChild<T *>(QLatin1String(name));
}

// A click on a check box's indicator: the middle of a wide box lies past
// its text, where a click does nothing.
void clickBox(QCheckBox *box)
{
    // The point is in the box's own coordinates and counts on a left-to-right layout, with the
    // indicator at the left edge. For a box 20 pixels high it is (6, 10).
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(6, box->height() / 2));
}

// How many pixels of a picture stand out from the most common brightness of
// its opaque pixels: a button's text or symbol. A bare coloured shape has
// next to none.
int inkPixels(const QImage &picture)
{
    // One known format gives each pixel a plain alpha value to test. A null picture stays null
    // with zero width and height, so the loops add nothing and the result is 0.
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    std::vector<int> levels;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Faint pixels are left out, so the soft edge of a shape is not counted as ink.
            if (qAlpha(pixel) >= 200)
                levels.push_back(qGray(pixel));
        }
    }
    // Without this return, at() below would throw for a picture with no opaque pixels.
    if (levels.empty())
        return 0;
    std::vector<int> sorted = levels;
    // Only the middle element has to land in its sorted place, so a full sort is not needed. With
    // an even count this takes the upper of the two middle values.
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const int median = sorted.at(sorted.size() / 2);
    // With 900 pixels of grey 60 and 100 of grey 230, the median is 60 and the result is 100. A
    // difference of exactly 80 does not count.
    return int(std::count_if(
        levels.begin(), levels.end(), [median](int level) { return qAbs(level - median) > 80; }));
}

// Lets a data row choose a window by a plain string. The caller owns the new dialog; an unknown
// name gives null, which the test has to check before use.
std::unique_ptr<QDialog> dialogNamed(const QString &name)
{
    if (name == QLatin1String("rename"))
        return std::make_unique<ZelRenameDialog>();
    if (name == QLatin1String("radio"))
        return std::make_unique<ZelRadioDialog>();
    return nullptr;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot it is named after. Each test builds its own windows, so no state passes from one to the
// next.
class TestDialogs : public QObject
{
    Q_OBJECT

private slots:
    void renameDialogAcceptsOnReturn()
    {
        ZelRenameDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Enter new album name"));
        QVERIFY(dialog.isModal());
        QSignalSpy closing(&dialog, &ZelRenameDialog::dialogAboutToClose);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QLineEdit *edit = child<QLineEdit>(&dialog, "nameLineEdit");
        QVERIFY(edit);
        edit->setFocus();
        // No check: even an empty name closes it.
        QTest::keyClick(edit, Qt::Key_Return);
        // wait() counts only signals that arrive after it starts, so this passes only if the
        // dialog emits from the event loop, once the key press has returned. The button clicks in
        // the next test are checked at once instead.
        QVERIFY(closing.wait(2000));
        QVERIFY(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 2000));
    }

    void renameDialogStaysOpenWhenTheCheckRefuses()
    {
        ZelRenameDialog dialog;
        int asked = 0;
        // The address of asked comes back to refuseAll as userData, which is how the calls are
        // counted.
        dialog.setAcceptCheck(&refuseAll, &asked);
        dialog.setTitle(QStringLiteral("Enter new library name"));
        dialog.setText(QStringLiteral("Jazz"));
        QSignalSpy closing(&dialog, &ZelRenameDialog::dialogAboutToClose);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::mouseClick(child<QPushButton>(&dialog, "acceptButton"), Qt::LeftButton);
        // The signal announces an attempt to close, not a finished one: it is sent even though the
        // check then keeps the dialog open.
        QCOMPARE(closing.count(), 1);
        QCOMPARE(asked, 1);
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.text(), QStringLiteral("Jazz"));

        QTest::mouseClick(child<QToolButton>(&dialog, "cancelButton"), Qt::LeftButton);
        QCOMPARE(closing.count(), 2);
        // Cancelling does not consult the check: the signal count rises to 2 while asked stays at
        // 1.
        QCOMPARE(asked, 1);
        QVERIFY(!dialog.isVisible());
    }

    // The dialog is kept and shown again for the next name. Typing then must
    // reach the name field, not the button last clicked, where a space
    // pressed that button and closed the dialog with the old name.
    void renameDialogShownAgainTakesTheTyping_data()
    {
        // The value is a button's object name, passed straight to findChild in the test.
        QTest::addColumn<QString>("closedBy");
        QTest::newRow("accepted before") << QStringLiteral("acceptButton");
        QTest::newRow("cancelled before") << QStringLiteral("cancelButton");
    }

    void renameDialogShownAgainTakesTheTyping()
    {
        QFETCH(QString, closedBy);
        ZelRenameDialog dialog;
        dialog.setText(QStringLiteral("New Playlist"));
        dialog.show();
        // Being exposed is not enough here: the keys below go to the application's focus widget,
        // which needs an active window.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        // The accept button is a QPushButton and the cancel button a QToolButton, so the search
        // uses their common base class.
        QTest::mouseClick(dialog.findChild<QAbstractButton *>(closedBy), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 2000));

        dialog.setText(QStringLiteral("New Playlist"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        // Keys go where the keyboard's focus is, as a user's typing does.
        QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_A, Qt::ControlModifier);
        // Ctrl+A has selected the old name, so the typing replaces it instead of adding to it. The
        // space in the middle is the key that would press a button if one held the focus.
        QTest::keyClicks(static_cast<QWidget *>(nullptr), QStringLiteral("Road trip"));
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.text(), QStringLiteral("Road trip"));
    }

    void coverArtWarningReportsItsBox_data()
    {
        QTest::addColumn<bool>("check");
        QTest::newRow("left unchecked") << false;
        QTest::newRow("checked") << true;
    }

    void coverArtWarningReportsItsBox()
    {
        QFETCH(bool, check);
        ZelCoverArtSizeWarning dialog;
        QCOMPARE(child<QLabel>(&dialog, "label")->text(), QStringLiteral("Some title there"));
        dialog.setText(
            QStringLiteral("Cover art resolution is less than 512x512. Please, set other cover art."));
        // QDialog has an accepted() signal without arguments, so the overload carrying the box's
        // state must be picked by its parameter type.
        QSignalSpy accepted(&dialog, qOverload<bool>(&ZelCoverArtSizeWarning::accepted));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        if (check)
            clickBox(child<QCheckBox>(&dialog, "checkBoxShowCoverArtWaningMessage"));
        QTest::mouseClick(child<QPushButton>(&dialog, "pushButtonOk"), Qt::LeftButton);
        QCOMPARE(accepted.count(), 1);
        QCOMPARE(accepted.first().first().toBool(), check);
        QVERIFY(!dialog.isVisible());
    }

    void saveToFileWarningReportsBothBoxes_data()
    {
        QTest::addColumn<bool>("toggle");
        QTest::addColumn<bool>("doNotShow");
        QTest::addColumn<bool>("turnOn");
        // Untouched, the first box starts unchecked and the second checked. Clicking both
        // therefore turns false and true into true and false.
        QTest::newRow("defaults") << false << false << true;
        QTest::newRow("both toggled") << true << true << false;
    }

    void saveToFileWarningReportsBothBoxes()
    {
        QFETCH(bool, toggle);
        QFETCH(bool, doNotShow);
        QFETCH(bool, turnOn);
        ZelSaveToFileWarning dialog;
        QSignalSpy accepted(&dialog, qOverload<bool, bool>(&ZelSaveToFileWarning::accepted));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        if (toggle) {
            clickBox(child<QCheckBox>(&dialog, "checkBoxDoNotShowAgain"));
            clickBox(child<QCheckBox>(&dialog, "checkBoxTurnOn"));
        }
        QTest::mouseClick(child<QPushButton>(&dialog, "pushButtonOk"), Qt::LeftButton);
        QCOMPARE(accepted.count(), 1);
        QCOMPARE(accepted.first().at(0).toBool(), doNotShow);
        QCOMPARE(accepted.first().at(1).toBool(), turnOn);
    }

    void escapeClosesTheWarningsSilently()
    {
        ZelCoverArtSizeWarning cover;
        ZelSaveToFileWarning save;
        QSignalSpy coverAccepted(&cover, qOverload<bool>(&ZelCoverArtSizeWarning::accepted));
        QSignalSpy saveAccepted(&save, qOverload<bool, bool>(&ZelSaveToFileWarning::accepted));
        // The casts give the list one element type, which the loop needs to deduce it from two
        // different dialog classes.
        for (QDialog *dialog : { static_cast<QDialog *>(&cover), static_cast<QDialog *>(&save) }) {
            dialog->show();
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            QTest::keyClick(dialog, Qt::Key_Escape);
            QVERIFY(!dialog->isVisible());
        }
        // Escape hides both windows, but neither signal that carries box states may fire, so a
        // dismissed warning reports no choice.
        QCOMPARE(coverAccepted.count(), 0);
        QCOMPARE(saveAccepted.count(), 0);
    }

    void rescanSuggestionNamesTheLibrary()
    {
        ZelSuggestRescanDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Rescan library?"));
        const ZelLibrary music(4, QStringLiteral("Music"), QStringLiteral("/music"));
        dialog.setLibrary(music);
        QCOMPARE(dialog.message(),
            QStringLiteral(
                "Library \"Music\" was re-connected, thus added without rescan. If you have made any changes "
                "during the time it was disconnected, you should rescan it by pressing \"OK\"."));
        // A name from the server is text, whatever it looks like.
        QCOMPARE(child<QLabel>(&dialog, "lbMessage")->textFormat(), Qt::PlainText);

        QSignalSpy refresh(&dialog, &ZelSuggestRescanDialog::refresh);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QDialogButtonBox *buttons = child<QDialogButtonBox>(&dialog, "buttonBox");
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        QCOMPARE(refresh.count(), 1);
        // The signal carries the whole library, and id 4 shows it is the one handed to setLibrary.
        QCOMPARE(refresh.first().first().value<ZelLibrary>().id, 4);
        QVERIFY(!dialog.isVisible());

        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        // The count still stands at 1 from the OK click, so Cancel has emitted nothing.
        QCOMPARE(refresh.count(), 1);
        QVERIFY(!dialog.isVisible());
    }

    void closingTheDownloadWindowAbortsOnlyWhileDownloading()
    {
        ZelUpdaterProgress progress;
        QSignalSpy abort(&progress, &ZelUpdaterProgress::abortDownload);
        progress.show();
        progress.startProgress();
        progress.setProgress(40);
        QCOMPARE(progress.progress(), 40);
        // Closing while progress runs counts as giving up the download and emits the abort once.
        progress.close();
        QCOMPARE(abort.count(), 1);

        progress.show();
        progress.startProgress();
        // Starting again clears the 40 left over from the first run.
        QCOMPARE(progress.progress(), 0);
        // Stopping hides the window by itself. The abort count must stay at 1, or a finished
        // download would look like a cancelled one.
        progress.stopProgress();
        QVERIFY(!progress.isVisible());
        QCOMPARE(abort.count(), 1);
    }

    void comingSoonClosesOnAnyClick()
    {
        ZelComingSoonWidget overlay;
        QVERIFY(overlay.windowFlags() & Qt::FramelessWindowHint);
        overlay.show();
        QVERIFY(QTest::qWaitForWindowExposed(&overlay));
        // The right button is used because a left click alone would not show that other buttons
        // close the overlay too.
        QTest::mouseClick(&overlay, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
        QVERIFY(!overlay.isVisible());
    }

    // A button without text says what it does with its picture: the
    // picture holds a text or symbol, not just a coloured shape.
    void everyButtonShowsWhatItDoes_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::newRow("rename dialog") << "rename";
        QTest::newRow("radio editor") << "radio";
    }

    void everyButtonShowsWhatItDoes()
    {
        QFETCH(QString, dialog);
        const std::unique_ptr<QDialog> window = dialogNamed(dialog);
        QVERIFY(window);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QList<QAbstractButton *> buttons = window->findChildren<QAbstractButton *>();
        // With no buttons found, the loop would check nothing and the test would pass emptily.
        QVERIFY(!buttons.isEmpty());
        for (QAbstractButton *button : buttons) {
            // isVisible() is true only once the window is shown, hence the wait above. Hidden
            // buttons and those with a text are passed over.
            if (!button->isVisible() || !button->text().isEmpty())
                continue;
            QVERIFY2(!button->icon().isNull(), qPrintable(button->objectName()));
            // The picture is judged at the size the button draws it, since a symbol can fade when
            // scaled down. Fewer than 20 contrasting pixels counts as a bare shape.
            QVERIFY2(inkPixels(button->icon().pixmap(button->iconSize()).toImage()) >= 20,
                qPrintable(button->objectName()));
        }
    }

    void panelPicturesAreThere()
    {
        // A QPixmap built from a missing or unreadable resource is null without any error, so each
        // path is loaded here and named in the failure message.
        for (const char *name :
            { ":/pic/design/top_panel_bg.png", ":/pic/design/logo.png", ":/pic/design/drovan_audio.png",
                ":/pic/design/cancel_button.png", ":/pic/design/accept_button.png",
                ":/pic/design/setup/bottom_panel_bg.png", ":/pic/design/clear_filter.png" })
            QVERIFY2(!QPixmap(QLatin1String(name)).isNull(), name);
        ZelRadioPageWidget page;
        QVERIFY(page.findChild<QWidget *>(QStringLiteral("widget_2")));
    }
};

// Supplies main() with a QApplication, which widgets need. The moc include after it is required
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
