/*
 * Builds the whole table in memory, rows in the order given without sorting, and hands it over in
 * one write; no events still gives the header.
 */
#include "reports/contacts_csv.h"

#include <cmath>
#include <string>

#include "reports/number_text.h"

namespace trailscope {

const char kContactsHeader[] = "first_frame,last_frame,ids,margin,changed\n";

void writeContactsCsv(const std::vector<ContactEvent>& events, OutputFile& file) {
  std::string text = kContactsHeader;
  for (const ContactEvent& e : events) {
    text += std::to_string(e.firstFrame);
    text += ',';
    text += std::to_string(e.lastFrame);
    text += ',';
    for (size_t i = 0; i < e.ids.size(); ++i) {
      if (i > 0) text += ' ';
      text += std::to_string(e.ids[i]);
    }
    text += ',';
    // An infinite or NaN margin leaves its field empty but keeps the five columns, as in "3,9,1
    // 2,,0".
    if (std::isfinite(e.margin)) appendFixed(text, e.margin, 2);
    text += e.changed ? ",1\n" : ",0\n";
  }
  file.write(text);
}

}  // namespace trailscope
