/*
 * Builds the key by which names are matched, and gives an empty key as NULL for storage.
 */
#include "nametemplate.h"

QString nameTemplate(const QString &name)
{
    QString kept;
    kept.reserve(name.size());
    for (const QChar unit : name) {
        switch (unit.category()) {
        // Categories are tested per UTF-16 unit, so surrogate halves and combining marks fall to
        // the default and are dropped.
        case QChar::Number_DecimalDigit:
        case QChar::Number_Letter:
        case QChar::Number_Other:
        case QChar::Letter_Uppercase:
        case QChar::Letter_Lowercase:
        case QChar::Letter_Titlecase:
        case QChar::Letter_Modifier:
        case QChar::Letter_Other:
            kept.append(unit);
            break;
        default:
            break;
        }
    }
    return kept.toLower();
}

QVariant storedNameTemplate(const QString &name)
{
    const QString templ = nameTemplate(name);
    return templ.isEmpty() ? QVariant() : QVariant(templ);
}
