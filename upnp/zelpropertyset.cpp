/*
 * Turns the XML body of a UPnP event into a flat list of name and value pairs. parse walks the
 * tokens of a ZelSafeXmlReader and goes by element depth: the set at 1, a property at 2, the
 * variable at 3. The text of a LastChange variable is handed to parseLastChange, which reads it as
 * a second document with a reader of its own and appends to the same list, so one cap covers both.
 * parse replaces the caller's list only once the whole body has been read without error.
 */
#include "zelpropertyset.h"

#include "zelsafexmlreader.h"

namespace {
const QString eventNamespace = QStringLiteral("urn:schemas-upnp-org:event-1-0");

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}
} // namespace

bool ZelPropertySet::parse(const QByteArray &body, ZelEventVariableList *variables, QString *error)
{
    ZelSafeXmlReader reader(body);
    bool sawSet = false;
    QString name;
    QString value;
    bool inVariable = false;
    ZelEventVariableList found;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        QXmlStreamReader &r = reader.reader();
        if (token == QXmlStreamReader::StartElement) {
            if (reader.depth() == 1) {
                if (r.name() != QLatin1String("propertyset") || r.namespaceUri() != eventNamespace)
                    return fail(error, QStringLiteral("not a property set"));
                sawSet = true;
            } else if (reader.depth() == 3) {
                name = r.name().toString();
                value.clear();
                inVariable = true;
            } else if (reader.depth() > 3 && inVariable) {
                // A value is text; markup inside it is not ours to read.
                inVariable = false;
                // With the name cleared, the end of the variable at depth 3 adds nothing, so a
                // variable that holds child elements is dropped while the others are still read.
                name.clear();
            }
        } else if (token == QXmlStreamReader::Characters && reader.depth() == 3 && inVariable) {
            value += r.text();
        } else if (token == QXmlStreamReader::EndElement && reader.depth() == 3) {
            if (!name.isEmpty()) {
                if (name == QLatin1String("LastChange")) {
                    if (!parseLastChange(value, &found, error))
                        return false;
                } else {
                    found.append({ name, value });
                }
                // Checked after the append, so 256 variables pass and one more fails the whole
                // body.
                if (found.size() > maxVariables)
                    return fail(error, QStringLiteral("too many variables"));
            }
            inVariable = false;
            name.clear();
        }
    }
    // A refused or broken document also ends the loop, so the error has to be looked at before the
    // result is used.
    if (reader.hasError())
        return fail(error, reader.errorString());
    if (!sawSet)
        return fail(error, QStringLiteral("not a property set"));
    *variables = found;
    return true;
}

bool ZelPropertySet::parseLastChange(const QString &document, ZelEventVariableList *variables, QString *error)
{
    // A renderer that has nothing to report yet sends an empty LastChange.
    if (document.trimmed().isEmpty())
        return true;
    ZelSafeXmlReader reader(document.toUtf8());
    bool inInstance0 = false;
    int instanceDepth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        QXmlStreamReader &r = reader.reader();
        if (token == QXmlStreamReader::StartElement) {
            // Depth 0 means that no InstanceID is open, so one nested in another is not taken as a
            // new instance. With InstanceID at depth 2, its variables are the elements at depth 3;
            // anything deeper is ignored.
            if (r.name() == QLatin1String("InstanceID") && instanceDepth == 0) {
                instanceDepth = reader.depth();
                inInstance0 = r.attributes().value(QLatin1String("val")).trimmed() == QLatin1String("0");
            } else if (inInstance0 && reader.depth() == instanceDepth + 1) {
                const QString name = r.name().toString();
                const QXmlStreamAttributes attributes = r.attributes();
                // A Volume or Mute without a channel attribute compares as empty and is skipped
                // too.
                if ((name == QLatin1String("Volume") || name == QLatin1String("Mute"))
                    && attributes.value(QLatin1String("channel")) != QLatin1String("Master"))
                    continue;
                variables->append({ name, attributes.value(QLatin1String("val")).toString() });
                if (variables->size() > maxVariables)
                    return fail(error, QStringLiteral("too many variables"));
            }
        } else if (token == QXmlStreamReader::EndElement && reader.depth() == instanceDepth) {
            instanceDepth = 0;
            inInstance0 = false;
        }
    }
    if (reader.hasError())
        return fail(error, QStringLiteral("LastChange: ") + reader.errorString());
    return true;
}
