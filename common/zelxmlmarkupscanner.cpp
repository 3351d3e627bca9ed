/*
 * Scans XML text one character at a time with a small state machine and stops at a start tag with
 * too many attributes or at a document type with an internal subset. The state, open quote,
 * partial word and counters are members, so text may arrive in pieces cut at any character. The
 * pieces must come in document order. The first error is kept and ends scanning for good, with
 * line and column left at the refused character.
 */
#include "zelxmlmarkupscanner.h"

namespace {
bool isSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}
} // namespace

// The limit holds for each tag by itself, not for the whole document.
ZelXmlMarkupScanner::ZelXmlMarkupScanner(int maxAttributes)
    : m_maxAttributes(maxAttributes)
{ }

bool ZelXmlMarkupScanner::scan(QStringView text)
{
    if (!m_error.isEmpty())
        return false;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        // Jumping to "<" and then continuing lets the loop step past it, so the next character is
        // the first one scanned in state Open.
        if (m_state == State::Text) {
            // Character data is most of a document: skip to its next markup.
            i = text.indexOf(u'<', i);
            if (i < 0)
                break;
            m_state = State::Open;
            continue;
        }
        if (!scanChar(text[i].unicode())) {
            // Only the text before the refused character is counted, so the position points at
            // that character.
            advance(text.first(i));
            return false;
        }
    }
    advance(text);
    return true;
}

void ZelXmlMarkupScanner::advance(QStringView passed)
{
    const qsizetype lines = passed.count(u'\n');
    m_line += lines;
    // The column counts the characters since the last line break: "ab\ncd" gives 5 - 2 - 1 = 2.
    // Without a break the piece extends the current line, so its length is added.
    m_column = lines > 0 ? passed.size() - passed.lastIndexOf(u'\n') - 1 : m_column + passed.size();
}

bool ZelXmlMarkupScanner::countAttribute()
{
    // With a limit of 2, the third "=" of a tag is the one that fails.
    if (++m_attributes <= m_maxAttributes)
        return true;
    m_error = QStringLiteral("a start tag with more than %1 attributes").arg(m_maxAttributes);
    return false;
}

bool ZelXmlMarkupScanner::quoted(char16_t c)
{
    // Inside a value only the same quote character ends it, so the apostrophe, "=" and ">" in
    // a="it's=>" are all content. The closing quote itself also counts as quoted.
    if (m_quote != 0) {
        if (c == m_quote)
            m_quote = 0;
        return true;
    }
    if (c == u'"' || c == u'\'') {
        m_quote = c;
        return true;
    }
    return false;
}

bool ZelXmlMarkupScanner::scanChar(char16_t c)
{
    switch (m_state) {
    case State::Text:
        if (c == u'<')
            m_state = State::Open;
        break;
    case State::Open:
        m_word.clear();
        if (c == u'/') {
            m_state = State::EndTag;
        } else if (c == u'?') {
            m_state = State::Instruction;
        } else if (c == u'!') {
            m_state = State::Bang;
        } else {
            m_state = State::StartTag;
            m_attributes = 0;
            m_quote = 0;
            // This character already belongs to the tag and is scanned again as such, so "<>" ends
            // at once.
            return scanChar(c);
        }
        break;
    case State::StartTag:
        // Each attribute has one "=" outside the quotes of the values.
        if (quoted(c))
            break;
        if (c == u'=')
            return countAttribute();
        if (c == u'>')
            m_state = State::Text;
        break;
    case State::EndTag:
        if (c == u'>')
            m_state = State::Text;
        break;
    case State::Instruction:
        // The XML declaration holds pseudo-attributes in quotes, which the
        // parser reads as a tag's; any other instruction ends at the first
        // "?>".
        if (isSpace(c) && m_word == QLatin1String("xml")) {
            m_state = State::StartTag;
            m_attributes = 0;
            m_quote = 0;
        } else if (isSpace(c) || c == u'?' || c == u'>' || m_word.size() >= 3) {
            m_state = State::InstructionData;
            m_run = 0;
            return scanChar(c);
        } else {
            m_word.append(QChar(c));
        }
        break;
    case State::InstructionData:
        // m_run is 1 only when the character just before was "?".
        if (c == u'>' && m_run > 0)
            m_state = State::Text;
        m_run = c == u'?' ? 1 : 0;
        break;
    case State::Bang: {
        m_word.append(QChar(c));
        static const QString comment = QStringLiteral("--");
        static const QString cdata = QStringLiteral("[CDATA[");
        static const QString doctype = QStringLiteral("DOCTYPE");
        // The run starts at 0 after the opening word, so the dashes of "<!--" do not count towards
        // the end and "<!-->" leaves the comment open.
        m_run = 0;
        m_quote = 0;
        if (m_word == comment) {
            m_state = State::Comment;
        } else if (m_word == cdata) {
            m_state = State::CData;
        } else if (m_word == doctype) {
            m_state = State::Doctype;
        } else if (!comment.startsWith(m_word) && !cdata.startsWith(m_word) && !doctype.startsWith(m_word)) {
            // The characters before c began one of the words above: none
            // of them is a quote or ">".
            m_state = State::Declaration;
            // The character that broke the match may itself be a quote or ">", so it is scanned
            // again under the new state.
            return scanChar(c);
        }
        break;
    }
    case State::Comment:
        // At least two dashes rather than exactly two, so "--->" closes the comment as well.
        if (c == u'>' && m_run >= 2)
            m_state = State::Text;
        m_run = c == u'-' ? m_run + 1 : 0;
        break;
    case State::CData:
        if (c == u'>' && m_run >= 2)
            m_state = State::Text;
        m_run = c == u']' ? m_run + 1 : 0;
        break;
    case State::Doctype:
        // Quoted identifiers are skipped first, so a "[" or ">" inside one neither refuses nor
        // ends the declaration.
        if (quoted(c))
            break;
        if (c == u'[') {
            // An internal subset may declare entities and attribute
            // defaults; the reader refuses every one, so it is refused here
            // before a parser reads its declarations.
            m_error = QStringLiteral("document type declarations are refused");
            return false;
        }
        if (c == u'>')
            m_state = State::Text;
        break;
    case State::Declaration:
        if (quoted(c))
            break;
        if (c == u'>')
            m_state = State::Text;
        break;
    }
    return true;
}
