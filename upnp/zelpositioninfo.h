#ifndef ZELPOSITIONINFO_H
#define ZELPOSITIONINFO_H

#include <QString>

#include <chrono>

// A renderer's answer to GetPositionInfo. Times that the renderer does not
// know ("NOT_IMPLEMENTED", empty) are 0.
struct ZelPositionInfo
{
    quint32 track = 0;
    std::chrono::nanoseconds trackDuration { 0 };
    QString trackMetaData;
    QString trackUri;
    std::chrono::nanoseconds relTime { 0 };
    std::chrono::nanoseconds absTime { 0 };

    // "H+:MM:SS", optionally with ".F+" or "F0/F1" for the fraction of a
    // second (F0 and F1 of at most nine digits; a longer fraction counts as
    // none); an optional sign is ignored. Anything else is 0. Never
    // negative.
    static std::chrono::nanoseconds parseTime(const QString &text);
};

#endif // ZELPOSITIONINFO_H
