// Prints the contacts of a run's contacts.csv in the review window's order, most doubtful first:
// one line per contact, its row number in the file (1 = the first row after the header). For
// bench/review, which judges the list against the truth.
//
//   review_rank CONTACTS_CSV [LENGTH_EXPONENT]
#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>

#include "review/doubt_ranking.h"
#include "review/run_results.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: review_rank CONTACTS_CSV [LENGTH_EXPONENT]\n");
    return 2;
  }
  try {
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) throw std::runtime_error(std::string(argv[1]) + ": cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    trailscope::DoubtOptions options;
    if (argc == 3) options.lengthExponent = std::stod(argv[2]);
    const auto contacts = trailscope::parseContactsCsv(text.str(), argv[1]);
    for (int k : trailscope::doubtfulOrder(contacts, options)) std::printf("%d\n", k + 1);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "review_rank: %s\n", e.what());
    return 1;
  }
  return 0;
}
