#ifndef ZELRADIODIALOG_H
#define ZELRADIODIALOG_H

#include "zelgenre.h"
#include "zelradio.h"
#include "zeltaskeventlistener.h"

#include <QDialog>
#include <QList>

class QComboBox;
class QLineEdit;
class QPushButton;

// The "Radio Editor": a station's title, stream address and top-level genre.
// It stores nothing itself: its owner's accept check validates and sends the
// station; accepting and cancelling only hide the dialog.
class ZelRadioDialog : public QDialog, public ZelTaskEventListener
{
    Q_OBJECT

public:
    using AcceptCheck = bool (*)(const ZelRadio &radio, void *userData);

    explicit ZelRadioDialog(QWidget *parent = nullptr);

    // Loads the station and asks the server for the genres to offer.
    void setRadio(const ZelRadio &radio);
    // The station as the form now describes it.
    ZelRadio radio();
    void setAcceptCheck(AcceptCheck check, void *userData);

    void executeTask(ZelTask *task, QDataStream *stream) override;

    // The genres offered, in combo order.
    const QList<ZelGenre> &genres() const { return m_genres; }

public slots:
    void acceptClicked();
    void cancelClicked();

private:
    QLineEdit *m_titleLineEdit;
    QLineEdit *m_urlLineEdit;
    QComboBox *m_genreComboBox;
    QPushButton *m_cancelButton;
    QPushButton *m_acceptButton;
    QList<ZelGenre> m_genres;
    ZelRadio m_radio;
    // The station as setRadio loaded it: an accept without changes to it
    // needs no check, one after a refused edit does.
    ZelRadio m_loaded;
    AcceptCheck m_acceptCheck = nullptr;
    void *m_acceptCheckData = nullptr;
};

#endif // ZELRADIODIALOG_H
