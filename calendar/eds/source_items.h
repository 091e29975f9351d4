// Reading every item of one source from its client: the objects grouped by UID (a series with
// the occurrences moved or changed on their own), with the time zones their times name, each
// group read as the vdir store reads one file.
//
// A whole source is read, never only a time range: the daemon's range index can miss a moved
// occurrence of a series until it restarts, so series are always expanded from their objects.
#pragma once

#include "base/result.h"
#include "calendar/eds/eds_connection.h"

namespace pavaro::calendar::eds {

// The source's revision as the client reports it; empty when it reports none.
std::string source_revision(ECalClient* client);

base::Result<std::shared_ptr<const SourceItems>> read_source_items(ECalClient* client,
                                                                   std::string revision);

}  // namespace pavaro::calendar::eds
