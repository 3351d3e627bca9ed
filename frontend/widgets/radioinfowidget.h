#ifndef RADIOINFOWIDGET_H
#define RADIOINFOWIDGET_H

#include <QWidget>

class QLabel;
class ZelRadio;
class ZelRadioInfo;

// A read-only form with what the user entered for a station and what its
// stream reports about itself. The stream's texts come from internet radio
// servers, so every label shows them as plain text.
class RadioInfoWidget : public QWidget
{
    Q_OBJECT

public:
    explicit RadioInfoWidget(QWidget *parent = nullptr);

    // Fills the form; the widget shows only for a station (radio id not -1).
    void setRadioInfo(const ZelRadioInfo &info, const ZelRadio &radio);

private:
    QLabel *m_realNameText;
    QLabel *m_realUrlText;
    QLabel *m_realGenreText;
    QLabel *m_nameText;
    QLabel *m_urlText;
    QLabel *m_genreText;
    QLabel *m_formatText;
    QLabel *m_sampleRateText;
    QLabel *m_channelsText;
    QLabel *m_bitrateText;
    QLabel *m_descriptionText;
    QLabel *m_serverLabel;
    QLabel *m_serverText;
};

#endif // RADIOINFOWIDGET_H
