#ifndef UPNPSETTINGSFIXTURE_H
#define UPNPSETTINGSFIXTURE_H

// The server's UPnP settings as the link answers them, and the category keys
// of the settings dialog's list, for the settings tests against the real
// server (frontendlink.h: the link must be up).

#include "frontendlink.h"
#include "zelsettingsupnp.h"
#include "zelstream.h"

#include <QDataStream>
#include <QList>
#include <QListWidget>
#include <QPair>
#include <QString>
#include <QStringList>

using CategoryList = QList<QPair<QString, bool>>;

struct UpnpSettings
{
    QString name;
    QString sorting;
    bool transcoding = false;
    CategoryList categories;
};

// Asked over the link; all empty when no reply came in time.
inline UpnpSettings upnpSettings()
{
    RecordingListener listener;
    ZelTaskManager::instance()->addGetDefaultServerSettingsTask(listener.listenerId());
    UpnpSettings settings;
    if (!listener.waitForReplies(1, 30000))
        return settings;
    QDataStream stream(listener.replies.first().payload);
    stream.setVersion(ZEL_STREAM_VERSION);
    stream >> settings.name >> settings.sorting >> settings.transcoding;
    zelReadList(stream, settings.categories);
    return settings;
}

inline QStringList keysOf(const CategoryList &categories)
{
    QStringList keys;
    for (const auto &category : categories)
        keys.append(category.first);
    return keys;
}

// The keys of the list's rows, top to bottom.
inline QStringList categoryKeys(QListWidget *list)
{
    QStringList keys;
    for (int row = 0; row < list->count(); ++row)
        keys.append(list->item(row)->data(ZelSettingsUpnp::CategoryKeyRole).toString());
    return keys;
}

#endif // UPNPSETTINGSFIXTURE_H
