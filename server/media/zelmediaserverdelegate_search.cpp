// Search: keywords taken out of the criteria and matched loosely against the
// texts of the tree's entries; the client kinds that Search and the file
// server tell apart.

#include "zelmediaserverdelegate.h"

#include "logger.h"
#include "zelcategorytree.h"
#include "zeldidl.h"
#include "zelhttprequest.h"
#include "zelhttprequestcontext.h"
#include "zelmediadb.h"
#include "zelplaylist.h"
#include "zelupnpaction.h"
#include "zelupnpresult.h"

#include <algorithm>
#include <vector>

namespace {
constexpr int albumFlag = 0x1;
constexpr int artistFlag = 0x2;
constexpr int titleFlag = 0x4;
constexpr int genreFlag = 0x10;
// The search compares every text whatever the criteria name.
constexpr int allTexts = albumFlag | artistFlag | titleFlag | genreFlag;

// A character of a word: a letter, a digit, an underscore (what "\w" and
// "\d" match) or a combining mark, taken by whole code point. A title tagged
// with decomposed accents ("e" and U+0301) keeps its words whole.
bool isWordCharacter(char32_t codePoint)
{
    // Most texts are ASCII: the Unicode tables only for the rest.
    if (codePoint < 0x80)
        return (codePoint >= U'a' && codePoint <= U'z') || (codePoint >= U'A' && codePoint <= U'Z')
            || (codePoint >= U'0' && codePoint <= U'9') || codePoint == U'_';
    if (QChar::isLetterOrNumber(codePoint))
        return true;
    const QChar::Category category = QChar::category(codePoint);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
        || category == QChar::Mark_Enclosing;
}

// Texts are compared in their composed form (NFC): players send composed
// keywords, while tags may hold either form. Below U+0300 every text is
// already composed, which saves most texts the copy.
bool mayNeedComposing(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x300)
            return true;
    return false;
}

QString composed(const QString &text)
{
    return mayNeedComposing(text) ? text.normalized(QString::NormalizationForm_C) : text;
}

// Calls visit(begin, end) for each word of the text (UTF-16 offsets) until it
// answers true; whether one did.
template <typename Visit> bool forEachWord(QStringView text, Visit visit)
{
    const qsizetype size = text.size();
    qsizetype i = 0;
    qsizetype begin = -1;
    while (i < size) {
        char32_t codePoint = text.at(i).unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(codePoint) && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            width = 2;
        }
        if (isWordCharacter(codePoint)) {
            if (begin < 0)
                begin = i;
        } else if (begin >= 0) {
            if (visit(text.mid(begin, i - begin)))
                return true;
            begin = -1;
        }
        i += width;
    }
    return begin >= 0 && visit(text.mid(begin));
}

QChar lower(QChar c)
{
    const char16_t code = c.unicode();
    if (code < 0x80)
        return (code >= u'A' && code <= u'Z') ? QChar(char16_t(code + 32)) : c;
    return c.toLower();
}

// Whether the edit distance of the lower-cased keyword and the word is at
// most 1. It stops as soon as a second difference shows, so a long keyword
// from a peer costs one pass over each word.
bool withinOneEdit(QStringView keyword, QStringView word)
{
    const qsizetype a = keyword.size();
    const qsizetype b = word.size();
    if (a - b > 1 || b - a > 1)
        return false;
    qsizetype i = 0;
    qsizetype j = 0;
    bool edited = false;
    while (i < a && j < b) {
        if (keyword.at(i) == lower(word.at(j))) {
            ++i;
            ++j;
            continue;
        }
        if (edited)
            return false;
        edited = true;
        if (a == b) {
            ++i;
            ++j;
        } else if (a > b) {
            ++i;
        } else {
            ++j;
        }
    }
    return !edited || (i == a && j == b);
}

bool equalIgnoringCase(QStringView keyword, QStringView word)
{
    if (keyword.size() != word.size())
        return false;
    for (qsizetype i = 0; i < keyword.size(); ++i)
        if (keyword.at(i) != lower(word.at(i)))
            return false;
    return true;
}

QStringList lowered(const QStringList &keywords)
{
    QStringList result;
    result.reserve(keywords.size());
    for (const QString &keyword : keywords)
        result.append(composed(keyword).toLower());
    return result;
}

bool textMatchesLowered(const QStringList &keywords, const QString &storedText)
{
    const QString text = composed(storedText);
    for (const QString &keyword : keywords) {
        const bool loose = keyword.size() > 3;
        const bool found = forEachWord(text, [&](QStringView word) {
            return loose ? withinOneEdit(keyword, word) : equalIgnoringCase(keyword, word);
        });
        if (!found)
            return false;
    }
    return true;
}

bool entryMatchesLowered(const ZelCategoryEntry &entry, int flags, const QStringList &keywords)
{
    return ((flags & albumFlag) && textMatchesLowered(keywords, entry.album))
        || ((flags & artistFlag) && textMatchesLowered(keywords, entry.artists))
        || ((flags & genreFlag) && textMatchesLowered(keywords, entry.genres))
        || ((flags & titleFlag) && textMatchesLowered(keywords, entry.title));
}

// Asks for the memory at the address before it is read.
void prefetch(const void *address)
{
#if defined(__GNUC__)
    __builtin_prefetch(address);
#else
    Q_UNUSED(address);
#endif
}

// The answers for texts already looked at in one search, by the text's
// storage. The tree gives equal album, artists and genres texts one storage,
// so a walk over many tracks reads each shared text once instead of once per
// track; the tree holds every text unchanged while the search holds its read
// lock. A slot holds the last text that fell into it; another one is simply
// matched again.
class SharedTextAnswers
{
public:
    explicit SharedTextAnswers(const QStringList &keywords)
        : m_keywords(keywords)
    { }

    bool matches(const QString &text)
    {
        const QChar *const data = text.constData();
        Slot &slot = m_slots[(quintptr(data) >> 4) % slotCount];
        if (slot.data != data || slot.size != text.size()) {
            slot.data = data;
            slot.size = text.size();
            slot.matches = textMatchesLowered(m_keywords, text);
        }
        return slot.matches;
    }

private:
    static constexpr int slotCount = 4096;
    struct Slot
    {
        const QChar *data = nullptr;
        qsizetype size = -1;
        bool matches = false;
    };
    const QStringList &m_keywords;
    std::vector<Slot> m_slots = std::vector<Slot>(slotCount);
};

// The client kinds by User-Agent, in the order they are tested. Each row
// names the players that sent the text.
int clientTypeOf(const ZelHttpHeaders &headers, const std::function<void()> &dump)
{
    if (!headers.contains("User-Agent"))
        return 0;
    const QString agent = QString::fromUtf8(headers.value("User-Agent"));
    if (agent.contains(QLatin1String("foobar2000")))
        return 1;
    // Wget stands for the devices that fetch covers as small bitmaps.
    if (agent.contains(QLatin1String("Wget")))
        return 2;
    if (agent.contains(QLatin1String("J. River")))
        return 5;
    // The maker's controller application and PlugPlayer group by album.
    if (agent.contains(QLatin1String("Drovan%20Audio%20Controller"))
        || agent.contains(QLatin1String("PlugPlayer")))
        return 3;
    if (agent.contains(QLatin1String("iPad")))
        return 4;
    if (agent.contains(QLatin1String("iPhone")))
        return 3;
    if (agent.contains(QLatin1String("vlc"), Qt::CaseInsensitive) || agent.isEmpty())
        return 6;
    Logger::message(QStringLiteral("Unknown client type. Request dump follows:"));
    dump();
    return 0;
}

void dumpHeaders(const ZelHttpHeaders &headers)
{
    for (const ZelHttpHeaders::Field &field : headers.fields())
        Logger::debug(
            QString::fromUtf8(field.first) + QStringLiteral(" = ") + QString::fromUtf8(field.second));
}
} // namespace

int ZelMediaServerDelegate::clientType(const ZelHttpRequest &request)
{
    return clientTypeOf(request.headers, [&request] {
        Logger::debug(QStringLiteral("Request follows:"));
        Logger::debug(QStringLiteral("Protocol: ") + QString::fromUtf8(request.protocol));
        Logger::debug(QStringLiteral("Url: ") + QString::fromUtf8(request.url));
        dumpHeaders(request.headers);
    });
}

int ZelMediaServerDelegate::clientType(const ZelHttpRequestContext &context)
{
    return clientTypeOf(context.headers, [&context] {
        Logger::debug(QStringLiteral("Request follows:"));
        dumpHeaders(context.headers);
    });
}

int ZelMediaServerDelegate::parseSearchCriteria(const QString &criteria, QString *keywordText)
{
    if (keywordText)
        keywordText->clear();
    const QString markers[] = { QStringLiteral("dc:description contains \""),
        QStringLiteral("dc:title contains \""), QStringLiteral(" contains \"") };
    qsizetype start = -1;
    for (const QString &marker : markers) {
        const qsizetype at = criteria.indexOf(marker);
        if (at >= 0) {
            start = at + marker.size();
            break;
        }
    }
    if (start < 0)
        return 0;
    // The quoted string ends at its closing quote, whatever follows it.
    QString keyword;
    qsizetype at = start;
    for (; at < criteria.size(); ++at) {
        const QChar c = criteria.at(at);
        if (c == QLatin1Char('"'))
            break;
        if (c == QLatin1Char('\\') && at + 1 < criteria.size()
            && (criteria.at(at + 1) == QLatin1Char('"') || criteria.at(at + 1) == QLatin1Char('\\')))
            ++at;
        keyword += criteria.at(at);
    }
    if (at >= criteria.size())
        return 0;
    if (keywordText)
        *keywordText = keyword;

    int flags = 0;
    if (criteria.contains(QLatin1String("object.container.album.musicAlbum"))
        || criteria.contains(QLatin1String("upnp:album contains")))
        flags |= albumFlag;
    if (criteria.contains(QLatin1String("object.container.person.musicArtist"))
        || criteria.contains(QLatin1String("upnp:artist contains")))
        flags |= artistFlag;
    if (criteria.contains(QLatin1String("dc:title contains")))
        flags |= titleFlag;
    if (criteria.contains(QLatin1String("upnp:genre contains")))
        flags |= genreFlag;
    return flags;
}

bool ZelMediaServerDelegate::criteriaClose(const QString &criteria)
{
    bool quoted = false;
    qsizetype open = 0;
    for (qsizetype at = 0; at < criteria.size(); ++at) {
        const QChar c = criteria.at(at);
        if (quoted) {
            if (c == QLatin1Char('\\'))
                ++at;
            else if (c == QLatin1Char('"'))
                quoted = false;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char('(')) {
            ++open;
        } else if (c == QLatin1Char(')') && open > 0) {
            // A closing parenthesis too many is read past, as it always was.
            --open;
        }
    }
    return !quoted && open == 0;
}

QStringList ZelMediaServerDelegate::splitWords(const QString &text)
{
    QStringList words;
    forEachWord(text, [&words](QStringView word) {
        words.append(word.toString());
        return false;
    });
    return words;
}

bool ZelMediaServerDelegate::textMatchesKeywords(const QStringList &keywords, const QString &text)
{
    return textMatchesLowered(lowered(keywords), text);
}

bool ZelMediaServerDelegate::matchesKeywords(
    const ZelCategoryEntry &entry, int flags, const QStringList &keywords)
{
    return entryMatchesLowered(entry, flags, lowered(keywords));
}

int ZelMediaServerDelegate::editDistance(const QString &first, const QString &second)
{
    const QString a = first.toLower();
    const QString b = second.toLower();
    // One row of the (|a| + 1) x (|b| + 1) table at a time.
    QList<int> row(b.size() + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int above = row[j];
            row[j] = std::min({ above + 1, row[j - 1] + 1, diagonal + (a.at(i - 1) == b.at(j - 1) ? 0 : 1) });
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Walks ahead of a search and asks for what it will read from memory, so it
// has arrived when the search gets there: the walk over a long node is
// otherwise one wait for memory after the other. The node's pairs lie in
// order in memory; the entries they point to do not, nor do the titles the
// entries point to. So the far walk asks for the entries, and the near walk,
// which finds them arrived, for their titles (the other texts are shared and
// mostly answered from the memo by their address alone).
class EntryLookahead
{
public:
    using Iterator = ZelCategoryEntries::const_iterator;
    static constexpr int entryDistance = 16;
    static constexpr int textDistance = 8;

    EntryLookahead(Iterator begin, Iterator end)
        : m_far(begin)
        , m_near(begin)
        , m_end(end)
    {
        for (int i = 0; i < entryDistance; ++i)
            stepFar();
        for (int i = 0; i < textDistance; ++i)
            stepNear();
    }

    void step()
    {
        stepFar();
        stepNear();
    }

private:
    void stepFar()
    {
        if (m_far == m_end)
            return;
        const ZelCategoryEntry &entry = m_far.key();
        prefetch(&entry.title);
        prefetch(&entry.genres);
        ++m_far;
    }

    void stepNear()
    {
        if (m_near == m_end)
            return;
        prefetch(m_near.key().title.constData());
        ++m_near;
    }

    Iterator m_far;
    Iterator m_near;
    Iterator m_end;
};

// The keywords of one search (already in lower case) against the texts the
// flags select, remembering the answers for shared texts.
class ZelMediaServerDelegate::EntryMatcher
{
public:
    EntryMatcher(int flags, const QStringList &keywords)
        : m_flags(flags)
        , m_keywords(keywords)
        , m_albums(keywords)
        , m_artists(keywords)
        , m_genres(keywords)
    { }

    // What entryMatchesLowered answers.
    bool matches(const ZelCategoryEntry &entry)
    {
        return ((m_flags & albumFlag) && m_albums.matches(entry.album))
            || ((m_flags & artistFlag) && m_artists.matches(entry.artists))
            || ((m_flags & genreFlag) && m_genres.matches(entry.genres))
            || ((m_flags & titleFlag) && textMatchesLowered(m_keywords, entry.title));
    }

private:
    const int m_flags;
    const QStringList &m_keywords;
    SharedTextAnswers m_albums;
    SharedTextAnswers m_artists;
    SharedTextAnswers m_genres;
};

void ZelMediaServerDelegate::searchAlbums(
    const ZelCategoryNodeRef &node, EntryMatcher &matcher, QMap<QString, ZelCategoryNodeRef> &albums)
{
    if (!node.isValid())
        return;
    if (node.isItem()) {
        const auto end = node.node->entries.cend();
        EntryLookahead ahead(node.node->entries.cbegin(), end);
        for (auto it = node.node->entries.cbegin(); it != end; ++it) {
            ahead.step();
            if (matcher.matches(it.key())) {
                albums.insert(joinObjectId(node.path()), node);
                return;
            }
        }
        return;
    }
    for (const ZelCategoryNodeRef &child : m_tree->childItems(node))
        searchAlbums(child, matcher, albums);
}

void ZelMediaServerDelegate::searchTracks(const ZelCategoryNodeRef &node, EntryMatcher &matcher,
    QMap<ZelCategoryEntry, QString> &tracks, ZelMediaDb &db)
{
    if (!node.isValid())
        return;
    if (!node.isItem()) {
        for (const ZelCategoryNodeRef &child : m_tree->childItems(node))
            searchTracks(child, matcher, tracks, db);
        return;
    }
    const QString container = joinObjectId(node.path());
    const bool playlist = node.type() == ctPlaylists;
    ZelPlaylist entries;
    const auto end = node.node->entries.cend();
    EntryLookahead ahead(node.node->entries.cbegin(), end);
    for (auto it = node.node->entries.cbegin(); it != end; ++it) {
        ahead.step();
        if (!matcher.matches(it.key()))
            continue;
        ZelCategoryEntry found = it.key();
        // A playlist's entries carry the playlist's id and their position;
        // the track or station is the playlist's entry at that position.
        if (playlist) {
            if (entries.id != found.id)
                entries = db.getPlaylist(found.id);
            found.id = entries.entries.value(found.position).idEntry();
        }
        found.position = 0;
        tracks.insert(found, container);
    }
}

int ZelMediaServerDelegate::onSearchContainer(ZelUpnpAction &action, const QString &containerId,
    const QString &searchCriteria, const QString &filter, quint32 startingIndex, quint32 requestedCount,
    const QString &sortCriteria, const ZelHttpRequestContext &context)
{
    Q_UNUSED(sortCriteria);
    Logger::debug(QStringLiteral("OnSearchContainer: in %5, search for %4, filter %3; from %2, %1 items")
                      .arg(requestedCount)
                      .arg(startingIndex)
                      .arg(filter, searchCriteria, containerId));
    // Criteria cut short would otherwise read as no keyword at all, which
    // finds every track.
    if (!criteriaClose(searchCriteria)) {
        Logger::message(QStringLiteral("Search criteria do not close: ") + searchCriteria);
        action.setError(708, QStringLiteral("Unsupported or invalid search criteria"));
        return ZelUpnpResult::InternalError;
    }
    QString keywordText;
    const int flags = parseSearchCriteria(searchCriteria, &keywordText);
    const QStringList keywords = splitWords(keywordText);
    // Every keyword must match, so a repeated one adds nothing but work.
    QStringList loweredKeywords = lowered(keywords);
    loweredKeywords.removeDuplicates();
    if (loweredKeywords.size() > maxSearchKeywords) {
        Logger::message(QStringLiteral("Search refused: %1 keywords, at most %2")
                            .arg(loweredKeywords.size())
                            .arg(maxSearchKeywords));
        action.setError(708, QStringLiteral("Unsupported or invalid search criteria"));
        return ZelUpnpResult::InternalError;
    }

    const int kind = clientType(context);
    const bool grouping = kind == 3 || kind == 4;
    if (grouping && flags != titleFlag) {
        Logger::message(QStringLiteral("We'll search nothing this time"));
        sendResult(action, ZelDidl::header() + ZelDidl::footer(), 0, 0);
        return ZelUpnpResult::Success;
    }
    Logger::debug(QStringLiteral("Searching for (%1): '%2' (%3 keywords)")
                      .arg(allTexts)
                      .arg(keywordText)
                      .arg(keywords.size()));

    const auto locker = m_tree->readLocker();
    const QString id = containerId == QLatin1String("0") ? QString() : containerId;
    ZelCategoryNodeRef node = m_tree->nodeRefByPath(splitObjectId(id));
    if (!node.isValid()) {
        Logger::error(QStringLiteral("Unable to search in '%2'").arg(containerId));
        action.setError(710, QStringLiteral("No such container"));
        return ZelUpnpResult::InternalError;
    }
    if (id.isEmpty()) {
        node = m_tree->categoryNodeRef(grouping ? ctAlbums : ctAllTracks);
        if (!node.isValid()) {
            Logger::error(QStringLiteral("(internal error) Unable to search in '%2'").arg(containerId));
            return ZelUpnpResult::InternalError;
        }
    }
    Logger::debug(QStringLiteral("Will search in '%1', group in albums = %2")
                      .arg(node.path().join(QLatin1Char('/')))
                      .arg(grouping ? 1 : 0));

    if (grouping) {
        QMap<QString, ZelCategoryNodeRef> found;
        EntryMatcher matcher(allTexts, loweredKeywords);
        searchAlbums(node, matcher, found);
        QList<QPair<QString, QString>> order; // display name, object id
        for (auto it = found.cbegin(); it != found.cend(); ++it)
            order.append({ parseNodeKey(it.value().key()), it.key() });
        // By UTF-16 code units, no locale; equal names by object id.
        std::sort(order.begin(), order.end());
        QList<ZelCategoryNodeRef> albums;
        QStringList parents;
        for (const auto &album : std::as_const(order)) {
            albums.append(found.value(album.second));
            parents.append(album.second);
        }
        browseSubfolders(action, albums, QString(), parents, startingIndex, requestedCount, filter);
        return ZelUpnpResult::Success;
    }

    const Listing listing = listingFor(context, filter);
    QMap<ZelCategoryEntry, QString> found;
    EntryMatcher matcher(allTexts, loweredKeywords);
    searchTracks(node, matcher, found, *listing.db);
    const QString allTracks = categoryObjectId(ctAllTracks);
    const QString radios = categoryObjectId(ctRadios);
    const bool inPlaylists = node.type() == ctPlaylists;
    QList<ZelPlaylistEntry> entries;
    QStringList containers;
    entries.reserve(found.size());
    containers.reserve(found.size());
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        entries.append(ZelPlaylistEntry(it.key().kind, it.key().id));
        if (it.key().kind == ZelCategoryEntry::KindRadio)
            containers.append(radios);
        else
            containers.append(inPlaylists ? allTracks : it.value());
    }
    browseElements(entries, action, listing, ctNone, QString(), containers, startingIndex, requestedCount);
    return ZelUpnpResult::Success;
}
