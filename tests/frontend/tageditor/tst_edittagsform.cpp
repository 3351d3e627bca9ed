// The tag editor's form as the dialog builds it: its widgets, their limits,
// the pictures and the order the Tab key walks.

#include "ui_edittagswidget.h"
#include "zelcoverartwidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QToolButton>
#include <QtTest>

namespace {

// A dialog with the form built, as the tag editor holds it.
struct FormDialog
{
    // Both members exist before this body runs, so setupUi gets a finished dialog. The widgets
    // become children of the dialog, which deletes them, so the pointers in form are good only
    // while this struct lives.
    FormDialog() { form.setupUi(&dialog); }
    QDialog dialog;
    Ui_EditTagsWidget form;
};

// The field that owns the focus widget: an editable combo box or a spin box
// hands the focus to its line edit.
QWidget *focusedField()
{
    // With no focus anywhere this is null; the cast then gives null too and null is returned, so a
    // comparison fails rather than crashes. A line edit standing on its own would also be reported
    // as its parent.
    QWidget *focus = QApplication::focusWidget();
    if (qobject_cast<QLineEdit *>(focus) && focus->parentWidget())
        return focus->parentWidget();
    return focus;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data fills the table for the slot
// of the same name, which then runs once per row. The tests that need the form build their own, so
// a change made to a widget in one test cannot leak into another.
class TestEditTagsForm : public QObject
{
    Q_OBJECT

private slots:
    void dialogSettings()
    {
        FormDialog f;
        QCOMPARE(f.dialog.objectName(), QStringLiteral("EditTagsWidget"));
        QCOMPARE(f.dialog.windowTitle(), QStringLiteral("Tags editor"));
        // The starting size sits on the limits checked below: 500 is the minimum width and 750 the
        // maximum height, so the dialog can only grow wider or get shorter.
        QCOMPARE(f.dialog.size(), QSize(500, 750));
        QCOMPARE(f.dialog.minimumSize(), QSize(500, 300));
        QCOMPARE(f.dialog.maximumSize(), QSize(600, 750));
        QCOMPARE(f.dialog.sizePolicy().horizontalPolicy(), QSizePolicy::Maximum);
        QCOMPARE(f.dialog.sizePolicy().verticalPolicy(), QSizePolicy::Maximum);
        QVERIFY(!f.dialog.windowIcon().isNull());
        QVERIFY(f.form.scrollArea->widgetResizable());
        QCOMPARE(f.form.scrollArea->widget(), f.form.scrollAreaWidgetContents);

        // A name given before setupUi must survive it. The first dialog had none and got
        // "EditTagsWidget"; this one keeps "mine".
        QDialog named;
        named.setObjectName(QStringLiteral("mine"));
        Ui_EditTagsWidget form;
        form.setupUi(&named);
        QCOMPARE(named.objectName(), QStringLiteral("mine"));
    }

    void widgetsAndTexts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("text");
        const QString label = QStringLiteral("QLabel");
        const QString combo = QStringLiteral("QComboBox");
        const QString spin = QStringLiteral("QSpinBox");
        const QString box = QStringLiteral("QCheckBox");
        // Each pair is an object name stem and the text of its label. One pair makes two rows:
        // "album" gives albumLabel with the text "Album", and albumComboBox.
        const QList<QPair<const char *, const char *>> fields = {
            { "name", "Title" },
            { "albumArtist", "Album Artist" },
            { "album", "Album" },
            { "artist", "Artist" },
            { "artist2", "Artist 2" },
            { "artist3", "Artist 3" },
            { "artist4", "Artist 4" },
            { "genre", "Genre" },
            { "subGenre", "Sub Genre" },
            { "composer", "Composer" },
            { "conductor", "Conductor" },
            { "orchestra", "Orchestra" },
            { "grouping", "Grouping" },
            { "mediaFormat", "Media Format" },
            { "sampleRate", "Sample Rate" },
        };
        for (const auto &field : fields) {
            const QString stem = QLatin1String(field.first);
            QTest::newRow(qPrintable(stem + QStringLiteral("Label")))
                << stem + QStringLiteral("Label") << label << QString::fromLatin1(field.second);
            // The text stays empty because for a combo box the test looks at whether it is
            // editable, not at any text.
            QTest::newRow(qPrintable(stem + QStringLiteral("ComboBox")))
                << stem + QStringLiteral("ComboBox") << combo << QString();
        }
        QTest::newRow("yearLabel") << "yearLabel" << label << "Year";
        QTest::newRow("trackNumberLabel") << "trackNumberLabel" << label << "Track Number";
        QTest::newRow("discNumberLabel") << "discNumberLabel" << label << "Disc Number";
        QTest::newRow("trackNumberOfLabel") << "trackNumberOfLabel" << label << "of";
        // Spelled with "disk" here but "disc" in discNumberLabel. The lookup needs the exact
        // object name, so the two cannot be made alike in this table alone.
        QTest::newRow("diskNumberOfLabel") << "diskNumberOfLabel" << label << "of";
        QTest::newRow("yearSpinBox") << "yearSpinBox" << spin << QString();
        QTest::newRow("compilationCheckBox") << "compilationCheckBox" << box << "Part of a compilation";
        QTest::newRow("gaplessCheckBox") << "gaplessCheckBox" << box << "Gapless";
        QTest::newRow("toAlbumCheckBox") << "toAlbumCheckBox" << box << "Apply to all selected tracks";
        // For buttons the empty string is a real expectation: the test compares it, so a caption
        // appearing on either button fails the row.
        QTest::newRow("cancelButton") << "cancelButton"
                                      << "QPushButton" << QString();
        QTest::newRow("acceptButton") << "acceptButton"
                                      << "QPushButton" << QString();
        QTest::newRow("label_2") << "label_2" << label << QString();
        QTest::newRow("label_3") << "label_3" << label << QString();
        QTest::newRow("coverArtWidget") << "coverArtWidget"
                                        << "ZelCoverArtWidget" << QString();
        QTest::newRow("topPanel") << "topPanel"
                                  << "QWidget" << QString();
        QTest::newRow("bottomPanel") << "bottomPanel"
                                     << "QWidget" << QString();
    }

    void widgetsAndTexts()
    {
        QFETCH(QString, name);
        QFETCH(QString, className);
        QFETCH(QString, text);
        FormDialog f;
        // The search goes through all descendants by object name, not by the member name in the
        // form. A missing widget gives null, and the check after it leaves the test before the
        // pointer is used.
        QWidget *widget = f.dialog.findChild<QWidget *>(name);
        QVERIFY(widget);
        // This compares the exact class, so a subclass or a plain QWidget standing in for
        // ZelCoverArtWidget fails, which a cast to the base class would let through.
        QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
        if (auto *label = qobject_cast<QLabel *>(widget))
            QCOMPARE(label->text(), text);
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            QCOMPARE(button->text(), text);
        else if (auto *combo = qobject_cast<QComboBox *>(widget))
            QVERIFY(combo->isEditable());
        // The fields live in the scrolling area, the panels' widgets outside.
        const bool inFields = f.form.scrollAreaWidgetContents->isAncestorOf(widget);
        // The expected place is worked out from the name alone. "cancelButton", "topPanel" and
        // "label_2" must be outside the scrolling area; "yearLabel" does not start with "label_",
        // so it must be inside, as must "coverArtWidget". A new row whose name breaks this pattern
        // needs the rule changed too.
        QCOMPARE(inFields,
            !name.endsWith(QStringLiteral("Panel")) && !name.startsWith(QStringLiteral("label_"))
                && !name.endsWith(QStringLiteral("Button")));
    }

    void numberLimits_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<bool>("correctsToNearest");
        QTest::newRow("year") << "yearSpinBox" << 3000 << true;
        QTest::newRow("track number") << "trackNumberSpinBox" << 99 << true;
        QTest::newRow("tracks total") << "tracksTotalSpinBox" << 99 << true;
        QTest::newRow("disc number") << "discNumberSpinBox" << 9 << true;
        QTest::newRow("discs total") << "discsTotalSpinBox" << 9 << true;
    }

    // Typed through the keyboard: a number past the top is not taken, and
    // the box keeps the digits that fit.
    void numberLimits()
    {
        QFETCH(QString, name);
        QFETCH(int, maximum);
        QFETCH(bool, correctsToNearest);
        FormDialog f;
        auto *box = f.dialog.findChild<QSpinBox *>(name);
        QVERIFY(box);
        QCOMPARE(box->minimum(), 0);
        QCOMPARE(box->maximum(), maximum);
        QCOMPARE(box->value(), 0);
        QCOMPARE(box->correctionMode() == QAbstractSpinBox::CorrectToNearestValue, correctsToNearest);
        f.dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.dialog));
        QLineEdit *edit = box->findChild<QLineEdit *>();
        QVERIFY(edit);
        // The box starts with a 0 in it; selecting everything makes the first typed digit replace
        // it instead of joining it.
        edit->selectAll();
        // One digit too many is typed. For a maximum of 99 the keys are 9, 9, 9: the third would
        // make 999, which the box refuses, so 99 stays. For the year, 30009 is cut to 3000 in the
        // same way.
        QTest::keyClicks(edit, QString::number(maximum) + QStringLiteral("9"));
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(box->value(), maximum);
        // A step up from the top must stay there; a box set to wrap would go back to 0.
        QTest::keyClick(edit, Qt::Key_Up);
        QCOMPARE(box->value(), maximum);
    }

    void fixedFieldsAndBoxes()
    {
        FormDialog f;
        const QList<QWidget *> fixed = { f.form.mediaFormatLabel, f.form.mediaFormatComboBox,
            f.form.sampleRateLabel, f.form.sampleRateComboBox };
        for (QWidget *widget : fixed)
            QVERIFY2(!widget->isEnabled(), qPrintable(widget->objectName()));
        QVERIFY(f.form.nameComboBox->isEnabled());
        QVERIFY(f.form.compilationCheckBox->isTristate());
        QVERIFY(!f.form.gaplessCheckBox->isTristate());
        QCOMPARE(f.form.trackNumberOfLabel->textFormat(), Qt::PlainText);

        // A click walks the compilation box through all three states.
        f.dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.dialog));
        QCheckBox *box = f.form.compilationCheckBox;
        // The click has to land on the box's indicator or text, since the empty space beside them
        // does not count. The height is read after the window is shown, when the layout has
        // settled it.
        const QPoint indicator(6, box->height() / 2);
        QList<Qt::CheckState> states;
        for (int i = 0; i < 3; ++i) {
            QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, indicator);
            states.append(box->checkState());
        }
        QCOMPARE(states, (QList<Qt::CheckState> { Qt::PartiallyChecked, Qt::Checked, Qt::Unchecked }));

        // Return reaches the accept button as the dialog's default. With autoDefault off, the
        // cancel button does not take that role over when it gets the focus.
        QVERIFY(f.form.acceptButton->isDefault());
        QVERIFY(!f.form.acceptButton->autoDefault());
        QVERIFY(!f.form.cancelButton->autoDefault());
        QVERIFY(f.form.acceptButton->isFlat() && f.form.cancelButton->isFlat());
        QCOMPARE(f.form.acceptButton->iconSize(), QSize(82, 28));
        QCOMPARE(f.form.cancelButton->iconSize(), QSize(79, 28));
        // Equal minimum and maximum sizes pin the cover to 200 by 268 whatever the layout does.
        QCOMPARE(f.form.coverArtWidget->minimumSize(), QSize(200, 268));
        QCOMPARE(f.form.coverArtWidget->maximumSize(), QSize(200, 268));
        QCOMPARE(f.form.topPanel->minimumHeight(), 44);
        QCOMPARE(f.form.bottomPanel->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        QCOMPARE(f.form.topPanel->styleSheet(), f.form.bottomPanel->styleSheet());
    }

    void picturesAreThere_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");
        QTest::newRow("window icon") << ":/pic/vuduruze-120x120.png" << QSize(120, 120);
        QTest::newRow("find") << ":/pic/design/find_cover.png" << QSize(45, 35);
        QTest::newRow("change") << ":/pic/design/change_cover.png" << QSize(45, 45);
        QTest::newRow("no cover") << ":/pic/design/nonseleted_coverart.png" << QSize(351, 342);
        // A default QSize is invalid (-1 by -1), which tells the test to check only that the
        // picture loads and to skip its size.
        QTest::newRow("panel") << ":/pic/design/top_panel_bg.png" << QSize();
        QTest::newRow("logo") << ":/pic/design/logo.png" << QSize();
        QTest::newRow("maker") << ":/pic/design/drovan_audio.png" << QSize();
        QTest::newRow("accept") << ":/pic/design/accept_button.png" << QSize();
        QTest::newRow("cancel") << ":/pic/design/cancel_button.png" << QSize();
    }

    void picturesAreThere()
    {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        // The image is null both when the resource is absent from the program and when its data
        // cannot be decoded, so one check covers both.
        const QImage image(path);
        QVERIFY2(!image.isNull(), qPrintable(path));
        if (size.isValid())
            QCOMPARE(image.size(), size);
    }

    void logosShowAfterTheTexts()
    {
        FormDialog f;
        // A QLabel holds either a text or a picture, and setting a new text drops the picture.
        // These fail if the form gives the labels a text after their pixmaps.
        QVERIFY(!f.form.label_2->pixmap().isNull());
        QVERIFY(!f.form.label_3->pixmap().isNull());
    }

    // The chain as set, and what Tab reaches through it: disabled and hidden
    // widgets are passed over, the gapless box is never in it.
    void tabOrder()
    {
        FormDialog f;
        const QList<QWidget *> chain = { f.form.nameComboBox, f.form.albumArtistComboBox,
            f.form.albumComboBox, f.form.artistComboBox, f.form.artist2ComboBox, f.form.artist3ComboBox,
            f.form.artist4ComboBox, f.form.genreComboBox, f.form.subGenreComboBox, f.form.composerComboBox,
            f.form.conductorComboBox, f.form.orchestraComboBox, f.form.yearSpinBox, f.form.trackNumberSpinBox,
            f.form.tracksTotalSpinBox, f.form.discNumberSpinBox, f.form.discsTotalSpinBox,
            f.form.groupingComboBox, f.form.mediaFormatComboBox, f.form.sampleRateComboBox,
            f.form.compilationCheckBox, f.form.toAlbumCheckBox, f.form.cancelButton, f.form.acceptButton };

        // The dialog hides the "Apply to all selected tracks" box.
        f.form.toAlbumCheckBox->hide();
        f.dialog.show();
        f.dialog.activateWindow();
        // Only an active window has a focus widget. Without this wait focusWidget could be null,
        // and the key clicks below would have no target.
        QVERIFY(QTest::qWaitForWindowActive(&f.dialog));
        f.form.nameComboBox->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(focusedField(), f.form.nameComboBox);

        QList<QWidget *> expected;
        // This must run after show, because isVisible is false for every child of a dialog not yet
        // shown.
        for (QWidget *widget : chain) {
            if (widget->isEnabled() && widget->isVisible())
                expected.append(widget);
        }
        // The three left out are the hidden toAlbumCheckBox and the disabled media format and
        // sample rate boxes: 24 in the chain, 21 expected. Without this count, another field
        // disabled by mistake would just drop out of the expected list unnoticed.
        QCOMPARE(expected.size(), chain.size() - 3);
        QList<QWidget *> reached = { focusedField() };
        // Starts at 1 because the first field is already in the list: 20 Tabs for 21 fields. The
        // focus widget is looked up anew each time, as every Tab moves it.
        for (int i = 1; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached.append(focusedField());
        }
        QCOMPARE(reached, expected);
        QVERIFY(!reached.contains(f.form.gaplessCheckBox));

        // Shown and enabled, the skipped ones take their places in the chain.
        f.form.toAlbumCheckBox->show();
        f.form.mediaFormatComboBox->setEnabled(true);
        f.form.sampleRateComboBox->setEnabled(true);
        f.form.nameComboBox->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(focusedField(), f.form.nameComboBox);
        // The list starts afresh from the first field; 23 Tabs must now walk the whole chain of
        // 24.
        reached = { focusedField() };
        for (int i = 1; i < chain.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached.append(focusedField());
        }
        QCOMPARE(reached, chain);
    }
};

// Supplies a main that creates the QApplication the widgets need. The moc output is included after
// it because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestEditTagsForm)
#include "tst_edittagsform.moc"
