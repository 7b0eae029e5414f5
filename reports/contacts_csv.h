#pragma once

#include <vector>

#include "io/output_file.h"
#include "track/contact_event.h"

namespace trailscope {

// The header line of contacts.csv, newline included.
extern const char kContactsHeader[];

// contacts.csv: one row per contact the identity pass decided, in order of first frame. Columns:
// first_frame, last_frame; ids, the animals in it separated by spaces; margin, the nats between
// the pairing chosen and the next best (more is surer; 4.6 is 100 : 1; empty when there was no
// other choice); changed, 1 when the pass paired them otherwise than the tracker had. Sorting by
// margin lists the doubtful decisions first. Writes into `file`; the caller commits it.
void writeContactsCsv(const std::vector<ContactEvent>& events, OutputFile& file);

}  // namespace trailscope
