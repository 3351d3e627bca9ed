/*
 * Fills the reply from the stream: titles first, then the rows.
 */
#include "zellibrarysummaryreply.h"

#include "zelstream.h"

void ZelLibrarySummaryReply::read(QDataStream &stream)
{
    zelReadList(stream, header);
    zelReadList(stream, rows, [](QDataStream &in, QStringList &row) { zelReadList(in, row); });
}
