/*
 * Ranks contacts by margin scaled down by contact length, working on indices so that the contacts
 * themselves stay in place.
 */
#include "review/doubt_ranking.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace trailscope {

void DoubtOptions::check() const {
  // Written as a negated range test so that NaN fails as well.
  if (!(lengthExponent >= 0.0 && lengthExponent <= 2.0)) {
    throw std::invalid_argument("doubt options: lengthExponent must be from 0 to 2, not " +
                                std::to_string(lengthExponent));
  }
}

std::vector<int> doubtfulOrder(const std::vector<ContactEvent>& contacts,
                               const DoubtOptions& options) {
  options.check();
  std::vector<double> doubt(contacts.size());
  for (size_t k = 0; k < contacts.size(); ++k) {
    const ContactEvent& c = contacts[k];
    const int frames = std::max(1, c.lastFrame - c.firstFrame + 1);
    // A margin of 8 over 16 frames at exponent 0.25 gives 8 / 2 = 4; an infinite margin stays
    // infinite.
    doubt[k] = c.margin / std::pow(static_cast<double>(frames), options.lengthExponent);
  }
  std::vector<int> order(contacts.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = static_cast<int>(k);
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    if (doubt[a] != doubt[b]) return doubt[a] < doubt[b];
    if (contacts[a].firstFrame != contacts[b].firstFrame) {
      return contacts[a].firstFrame < contacts[b].firstFrame;
    }
    // std::sort is not stable, so the index settles full ties.
    return a < b;
  });
  return order;
}

}  // namespace trailscope
