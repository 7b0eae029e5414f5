#pragma once

#include <vector>

#include "track/contact_event.h"

namespace trailscope {

// How the doubtful list orders a run's contacts, from what contacts.csv says of each.
struct DoubtOptions {
  // The margin is divided by the contact's length in frames to this power, 0 (the margin alone)
  // to 2. The identity pass's wrong decisions lie in longer contacts than its right ones (on the
  // demo scenes of seeds 101, 201 and 202, a median of 51 frames against 23), which a margin
  // summed over the contact does not say: 0.25 put more of them among the 20 most doubtful there
  // than the margin alone (59 of 97 against 54), and 0.2 to 0.3 did about as well.
  double lengthExponent = 0.25;

  // Throws std::invalid_argument naming the field and the value that is out of range.
  void check() const;
};

// The contacts' indices, most doubtful first: by margin ÷ frames ^ lengthExponent, ties by first
// frame; contacts without a margin (no other choice) last. Throws std::invalid_argument as
// DoubtOptions::check.
std::vector<int> doubtfulOrder(const std::vector<ContactEvent>& contacts,
                               const DoubtOptions& options = {});

}  // namespace trailscope
