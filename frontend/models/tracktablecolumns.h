#ifndef TRACKTABLECOLUMNS_H
#define TRACKTABLECOLUMNS_H

#include <QString>
#include <Qt>

// The columns of a track table by category type: which data role each column
// shows. All Tracks and the Playback Queue, Artists and Playlists have 20
// columns, Radios 6, every other type 19.

// The number of columns of the type's table.
int columnCount(int categoryType);
// The role of the column; 37 (the name) for a column outside the table.
int columnRole(int categoryType, int column);
// The first column that shows the role; -1 when none does.
int columnOfRole(int categoryType, int role);
// The header of the role's column (translated in the track model's context);
// empty for the cover and other roles without a title.
QString columnHeaderName(int role);
// Right for the numbers (bit depth, number, time, sample rate), left for the
// rest, always vertically centred.
Qt::Alignment columnHeaderAlignment(int role);

#endif // TRACKTABLECOLUMNS_H
