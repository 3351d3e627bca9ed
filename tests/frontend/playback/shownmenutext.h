#ifndef SHOWNMENUTEXT_H
#define SHOWNMENUTEXT_H

#include <QString>

// The text a menu shows for an action's text: "&&" shows as "&", a single
// "&" marks the shortcut key and is not shown.
inline QString shownMenuText(const QString &text)
{
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&') && ++i >= text.size())
            break;
        shown += text.at(i);
    }
    return shown;
}

#endif // SHOWNMENUTEXT_H
