#ifndef ZELRECORDS_H
#define ZELRECORDS_H

// Every record the programs exchange, with its stream form.

#include "sprogressstate.h"
#include "zelalbum.h"
#include "zelartist.h"
#include "zelauthtoken.h"
#include "zelcomposer.h"
#include "zelconductor.h"
#include "zelcoverart.h"
#include "zelcoverimage.h"
#include "zeldbitemsquery.h"
#include "zeleditedlistitem.h"
#include "zelfulltrackinfo.h"
#include "zelgenre.h"
#include "zelgrouping.h"
#include "zelinstrument.h"
#include "zellibrary.h"
#include "zelorchestra.h"
#include "zelplaylist.h"
#include "zelplaylistentry.h"
#include "zelradio.h"
#include "zelradioinfo.h"
#include "zelstream.h"
#include "zeltrack.h"
#include "zeltrackfailure.h"
#include "zeltracklinks.h"
#include "zeltracksquery.h"

// Registers the records and their lists with the meta-type system, so they
// can travel through queued signals and QVariant. Safe to call more than once
// and from any thread; the work is done once.
void registerZelMetaTypes();

#endif // ZELRECORDS_H
