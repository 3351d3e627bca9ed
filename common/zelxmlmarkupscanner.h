#ifndef ZELXMLMARKUPSCANNER_H
#define ZELXMLMARKUPSCANNER_H

#include <QString>
#include <QStringView>

// Walks the text of an XML document once, in pieces as they come, before a
// parser sees them, and refuses the document at the first start tag with
// more attributes than allowed, or at a document type declaration with an
// internal subset. Qt's reader compares each attribute of a start tag with
// every earlier one before it hands the tag out, so a tag of 100 000
// attributes costs it seconds; this walk costs the same for every character.
//
// It follows the markup as a parser does: attribute values in quotes,
// comments, CDATA sections, processing instructions and the document type
// declaration are passed over as a unit, so what they hold is never taken
// for a tag. On a well-formed text it counts exactly the attributes a
// parser sees; where a text is not well-formed, a parser stops there first.
class ZelXmlMarkupScanner
{
public:
    explicit ZelXmlMarkupScanner(int maxAttributes);

    // The next piece of the text; false once the document is refused, with
    // the reason in errorString().
    bool scan(QStringView text);
    QString errorString() const { return m_error; }
    // Where the scan stands (at a refusal: the character that refused),
    // counted as the parser counts: lines from 1, columns from 0.
    qint64 lineNumber() const { return m_line; }
    qint64 columnNumber() const { return m_column; }

private:
    enum class State {
        Text,
        Open, // after "<"
        StartTag,
        EndTag,
        Instruction, // "<?" and the target's name
        InstructionData,
        Bang, // after "<!"
        Comment,
        CData,
        Doctype,
        Declaration, // any other "<!": malformed, passed over to ">"
    };

    bool scanChar(char16_t c);
    void advance(QStringView passed);
    bool countAttribute();
    // Inside a quoted value c is text; outside it opens one. True when c was
    // taken that way.
    bool quoted(char16_t c);

    int m_maxAttributes;
    State m_state = State::Text;
    int m_attributes = 0;
    char16_t m_quote = 0;
    // Dashes, brackets or a question mark just seen, for the ends "-->",
    // "]]>" and "?>".
    int m_run = 0;
    // What follows "<!" or "<?" until it tells the kind of markup.
    QString m_word;
    QString m_error;
    qint64 m_line = 1;
    qint64 m_column = 0;
};

#endif // ZELXMLMARKUPSCANNER_H
