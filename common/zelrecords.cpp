/*
 * Makes the record types known to Qt's meta-type system, each together with its list, in one run
 * per process. A new record that is to travel by type name needs its line here.
 */
#include "zelrecords.h"

#include <mutex>

namespace {

template <typename T>
void registerWithList()
{
    qRegisterMetaType<T>();
    qRegisterMetaType<QList<T>>();
}

} // namespace

void registerZelMetaTypes()
{
    // Callers that arrive during the first run wait in call_once until it is finished, so none
    // returns with only part of the types registered.
    static std::once_flag once;
    std::call_once(once, [] {
        registerWithList<ZelTrack>();
        registerWithList<ZelAlbum>();
        registerWithList<ZelLibrary>();
        registerWithList<ZelArtist>();
        registerWithList<ZelComposer>();
        registerWithList<ZelConductor>();
        registerWithList<ZelOrchestra>();
        registerWithList<ZelInstrument>();
        registerWithList<ZelGrouping>();
        registerWithList<ZelGenre>();
        registerWithList<ZelCoverArt>();
        registerWithList<ZelPlaylistEntry>();
        registerWithList<ZelPlaylist>();
        registerWithList<ZelRadio>();
        registerWithList<ZelRadioInfo>();
        registerWithList<ZelFullTrackInfo>();
        registerWithList<ZelTrackLinks>();
        registerWithList<sProgressState>();
        registerWithList<ZelAuthToken>();
        registerWithList<ZelTracksQuery>();
        registerWithList<ZelDbItemsQuery>();
        registerWithList<ZelEditedListItem>();
        registerWithList<ZelCoverImage>();
        registerWithList<ZelTrackFailure>();
        // For these only the list is registered here; qint64 itself is built into the meta-type
        // system.
        qRegisterMetaType<QList<ZelFullTrackInfoPair>>();
        qRegisterMetaType<QList<qint64>>();
        qRegisterMetaType<ZelAlbum::GAPLESS_FLAGS>();
    });
}
