/*
 * Builds a small form for one library and fills it from a single server reply. The constructor
 * lays out caption and value labels from a table, then hands the request to the task manager under
 * this object's listener id; executeTask() later takes the reply and writes its first row into the
 * labels. The two sides meet only in the five value labels, which must therefore exist before the
 * request goes out.
 */
#include "zellibrarysummarydialog.h"

#include "zeldialogpanels.h"
#include "zellibrarysummaryreply.h"
#include "zeltask.h"
#include "zeltaskmanager.h"
#include "zeltasktype.h"

#include <QGridLayout>
#include <QLabel>
#include <QMutexLocker>
#include <QPushButton>
#include <QVBoxLayout>

ZelLibrarySummaryDialog::ZelLibrarySummaryDialog(qint64 libraryId, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ZelLibrarySummaryDialog"));
    setWindowTitle(tr("Library summary"));
    resize(494, 243);

    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    verticalLayout->addWidget(ZelDialogPanels::makeTopPanel(this, QSize(40, 20), QSize(40, 20)));

    auto *grid = new QGridLayout;
    grid->setObjectName(QStringLiteral("gridLayout"));
    // Built anew for each dialog because the last column holds the addresses of this object's own
    // label pointers, which the loop fills. QT_TR_NOOP only marks a caption for translation; tr()
    // looks it up when the label is made.
    const struct
    {
        const char *captionName;
        const char *caption;
        const char *valueName;
        QLabel **value;
    } rows[] = {
        { "label", QT_TR_NOOP("Name:"), "lbName", &m_name },
        { "label_5", QT_TR_NOOP("Path:"), "lbPath", &m_path },
        { "label_6", QT_TR_NOOP("Tracks:"), "lbTracks", &m_tracks },
        { "label_7", QT_TR_NOOP("Artists:"), "lbArtists", &m_artists },
        { "label_8", QT_TR_NOOP("Albums:"), "lbAlbums", &m_albums },
    };
    int row = 0;
    for (const auto &entry : rows) {
        auto *caption = new QLabel(tr(entry.caption), this);
        caption->setObjectName(QLatin1String(entry.captionName));
        caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(caption, row, 0);
        grid->addItem(new QSpacerItem(15, 5, QSizePolicy::Fixed, QSizePolicy::Minimum), row, 1);
        auto *value = new QLabel(tr("<loading...>"), this);
        value->setObjectName(QLatin1String(entry.valueName));
        // The server's texts (a library's name and path) are shown as they
        // are, never read as markup.
        value->setTextFormat(Qt::PlainText);
        grid->addWidget(value, row, 2);
        *entry.value = value;
        ++row;
    }
    verticalLayout->addLayout(grid);

    QWidget *bottom = ZelDialogPanels::makeBottomPanel(
        this, QStringLiteral("bottomPanel"), QStringLiteral("horizontalLayout_3"), QSize(127, 20));
    QPushButton *cancel = ZelDialogPanels::addPanelButton(bottom, QStringLiteral("cancelButton"),
        QStringLiteral(":/pic/design/cancel_button.png"), QSize(79, 28), true);
    cancel->setAutoDefault(false);
    ZelDialogPanels::finishBottomPanel(bottom, QSize(126, 20));
    verticalLayout->addWidget(bottom);
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);

    ZelTaskManager::instance()->addGetLibrariesInfoSummaryTask(listenerId(), libraryId);
}

void ZelLibrarySummaryDialog::executeTask(ZelTask *task, QDataStream *stream)
{
    ZelLibrarySummaryReply reply;
    {
        QMutexLocker locker(&task->mutex);
        // The stream is read under the task's mutex, and only for this request's type, as the
        // layout read here fits no other. A foreign task still gets its status set to 0 before the
        // return.
        const bool ours = task->taskType == ttGetLibrariesInfoSummary;
        if (ours)
            reply.read(*stream);
        task->status = 0;
        if (!ours)
            return;
    }
    // value() gives an empty list or text where the reply is short, so a reply without rows blanks
    // the labels. The path is at 4, though the form shows it second.
    const QStringList row = reply.rows.value(0);
    m_name->setText(row.value(0));
    m_tracks->setText(row.value(1));
    m_artists->setText(row.value(2));
    m_albums->setText(row.value(3));
    m_path->setText(row.value(4));
}
