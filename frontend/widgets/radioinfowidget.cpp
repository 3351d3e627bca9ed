/*
 * Builds a form of two grids, one for the station record and one for the values its stream
 * reports, and fills both in one call. The constructor makes each row through addRow and keeps the
 * value labels, which setRadioInfo writes later. That call overwrites every value, so nothing of
 * an earlier station stays, and hides the numbers and the server when they are not known.
 */
#include "radioinfowidget.h"

#include "formatutils.h"
#include "zelradio.h"
#include "zelradioinfo.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Adds a row of a right-aligned label and its empty value; returns both.
QPair<QLabel *, QLabel *> addRow(
    QGridLayout *grid, int row, const QString &labelName, const QString &text, const QString &valueName)
{
    // The grid must already be installed on its group box: parentWidget() returns that box, which
    // becomes the owner of both labels, and would return null for a grid without a widget.
    QWidget *box = grid->parentWidget();
    auto *label = new QLabel(text, box);
    label->setObjectName(labelName);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto *value = new QLabel(box);
    value->setObjectName(valueName);
    // By default QLabel guesses the format from the string and would render tags found in it; this
    // shows them letter for letter.
    value->setTextFormat(Qt::PlainText);
    grid->addWidget(label, row, 0);
    grid->addWidget(value, row, 1);
    return { label, value };
}

} // namespace

RadioInfoWidget::RadioInfoWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("RadioInfoWidget"));
    resize(655, 519);
    setWindowTitle(tr("Form"));

    auto *row = new QHBoxLayout(this);
    row->setObjectName(QStringLiteral("horizontalLayout"));
    auto *column = new QVBoxLayout;
    column->setObjectName(QStringLiteral("verticalLayout"));
    row->addLayout(column);

    auto *general = new QGroupBox(tr("General info"), this);
    general->setObjectName(QStringLiteral("groupBox"));
    general->setMinimumWidth(400);
    auto *generalGrid = new QGridLayout(general);
    generalGrid->setObjectName(QStringLiteral("gridLayout"));
    // Only the value label is kept; the caption never changes after this, and the group box
    // deletes it.
    m_realNameText
        = addRow(generalGrid, 0, QStringLiteral("realNameLabel"), tr("Name:"), QStringLiteral("realNameText"))
              .second;
    m_realUrlText
        = addRow(generalGrid, 1, QStringLiteral("realUrlLabel"), tr("URL:"), QStringLiteral("realUrlText"))
              .second;
    m_realGenreText = addRow(
        generalGrid, 2, QStringLiteral("realGenreLabel"), tr("Genre:"), QStringLiteral("realGenreText"))
                          .second;
    column->addWidget(general);

    auto *additional = new QGroupBox(tr("Additional info"), this);
    additional->setObjectName(QStringLiteral("groupBox_2"));
    additional->setMinimumWidth(400);
    auto *grid = new QGridLayout(additional);
    grid->setObjectName(QStringLiteral("gridLayout_2"));
    m_nameText
        = addRow(grid, 0, QStringLiteral("nameLabel"), tr("Title:"), QStringLiteral("nameText")).second;
    m_urlText = addRow(grid, 1, QStringLiteral("urlLabel"), tr("URL:"), QStringLiteral("urlText")).second;
    m_genreText
        = addRow(grid, 2, QStringLiteral("genreLabel"), tr("Genre:"), QStringLiteral("genreText")).second;
    m_formatText
        = addRow(grid, 3, QStringLiteral("formatLabel"), tr("Format:"), QStringLiteral("formatText")).second;
    m_sampleRateText = addRow(
        grid, 4, QStringLiteral("sampleRateLabel"), tr("Sample Rate:"), QStringLiteral("sampleRateText"))
                           .second;
    m_channelsText
        = addRow(grid, 5, QStringLiteral("channelsLabel"), tr("Channels:"), QStringLiteral("channelsText"))
              .second;
    m_bitrateText
        = addRow(grid, 6, QStringLiteral("bitrateLabel"), tr("Bitrate:"), QStringLiteral("bitrateText"))
              .second;
    m_descriptionText = addRow(
        grid, 7, QStringLiteral("descriptionLabel"), tr("Description:"), QStringLiteral("descriptionText"))
                            .second;
    // Both labels of this row are kept, because setRadioInfo hides the caption along with the
    // value.
    const auto server
        = addRow(grid, 8, QStringLiteral("serverLabel"), tr("Server:"), QStringLiteral("serverText"));
    m_serverLabel = server.first;
    m_serverText = server.second;
    column->addWidget(additional);
    // The expanding spacer takes up spare height, so the two groups stay together at the top.
    column->addSpacerItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

void RadioInfoWidget::setRadioInfo(const ZelRadioInfo &info, const ZelRadio &radio)
{
    // With id -1 the whole form is hidden, yet the labels below are still written.
    setVisible(info.idRadio != -1);
    m_realNameText->setText(radio.Title);
    m_realUrlText->setText(radio.Url);
    m_realGenreText->setText(radio.genre.Name);
    m_nameText->setText(info.Name);
    m_urlText->setText(info.Url);
    m_genreText->setText(info.Genre);
    m_formatText->setText(info.MediaFormat);
    // A rate of 0 or less is formatted too, but the next line hides it; the caption stays, leaving
    // the row's value blank. Channels and bitrate work the same way.
    m_sampleRateText->setText(formatFrequency(info.SampleRate));
    m_sampleRateText->setVisible(info.SampleRate > 0);
    m_channelsText->setText(QString::number(info.Channels));
    m_channelsText->setVisible(info.Channels > 0);
    // Six significant digits without trailing zeros: 128 gives "128" and 127.5 gives "127.5".
    m_bitrateText->setText(QString::number(info.Bitrate, 'g', 6));
    m_bitrateText->setVisible(info.Bitrate > 0);
    m_descriptionText->setText(info.Description);
    m_serverText->setText(info.Server);
    m_serverText->setVisible(!info.Server.isEmpty());
    // Without a server name the row disappears whole, unlike the number rows above.
    m_serverLabel->setVisible(!info.Server.isEmpty());
}
