// Finds, among many strings, the one most like a given string without
// comparing the string with every one of them: what lets `tolk update`
// give a changed message the translation of the message it was.
//
// Similarity is the Dice coefficient of the two strings' character
// trigrams: 2 * |A & B| / (|A| + |B|) over the multisets A and B of the
// trigrams of each (ASCII letters folded to lower case, the string padded
// with one blank at each end, so a string of N bytes has N trigrams).  It
// runs from 0 (no trigram in common) to 1 (the same trigrams), costs time
// linear in the lengths (and a sort), and is kind to the usual edits: a
// word changed in a sentence of six words scores about 0.8, a plural "s"
// added to a word of four letters 0.67, unrelated texts that share a few
// common words 0.2 to 0.4.
//
// The index files each string under the few of its trigrams that are
// rarest among all the strings indexed (kPostingsPerItem of them, at most
// three from one word, so that an edit of its rarest word leaves it
// findable).  A query walks the lists of its own trigrams, rarest first,
// up to a fixed number of postings, and scores only the strings that
// turned up most often there (kScored of them): the cost of a query is
// bounded whatever the number of strings, so matching N queries against M
// strings is linear, never N * M.  The price is that the most similar
// string can be missed when few of its rare trigrams survive in the query;
// on the benchmark's messages changed by a word, 95 % of them find the
// message they were.
//
// Strings are compared only within their group (the merger's group is the
// message context).  Memory: the strings are views (they must outlive the
// index); about 40 bytes per string besides.  Allocation failures throw
// std::bad_alloc.
#ifndef TOLK_AUTHORING_SIMILAR_H
#define TOLK_AUTHORING_SIMILAR_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "authoring/mem_containers.h"

namespace tolk::authoring {

// The Dice coefficient of the trigrams of A and B (see above); 1 for two
// empty strings.
double similarity(std::string_view a, std::string_view b);

class SimilarityIndex {
 public:
  static constexpr uint32_t kPostingsPerItem = 8;  // rare trigrams a string is filed under
  static constexpr uint32_t kQueryPostings = 2048;  // postings a query walks at most
  static constexpr uint32_t kScored = 16;           // candidates a query scores at most
  static constexpr uint16_t kMostHits = 255;        // hits counted per candidate at most

  // Adds TEXT in GROUP as the next item (numbered from 0).  Before build().
  void add(uint32_t group, std::string_view text);
  size_t size() const { return texts_.size(); }

  // Makes the index of the items added.
  void build();

  struct Match {
    int64_t item = -1;  // -1: none at or above the threshold
    double score = 0;
  };
  // The item of GROUP most similar to TEXT with a score of at least
  // THRESHOLD (of those the query reaches; see above).  Of equal scores
  // the item added first wins.  After build().
  Match best(uint32_t group, std::string_view text, double threshold);

 private:
  uint32_t bucket(uint32_t trigram, uint32_t group) const {
    const uint64_t key = (static_cast<uint64_t>(group) << 24 | trigram) + 1;
    return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15u) >> (64 - bits_));
  }

  Vec<std::string_view> texts_;
  Vec<uint32_t> groups_;
  uint32_t bits_ = 0;
  Vec<uint32_t> frequency_;  // per bucket: trigrams of all items filed there
  Vec<uint32_t> starts_;     // per bucket: where its postings begin in postings_
  Vec<uint32_t> postings_;   // item numbers, bucket by bucket

  // Working space of best(), kept from query to query.
  Vec<uint32_t> hits_;  // per item: the query's number << 8 | its hits in that query
  uint32_t query_number_ = 0;
  Vec<uint32_t> touched_, twice_, candidates_, edge_items_;
  Vec<uint64_t> query_;  // (count, bucket) pairs
  Vec<uint32_t> query_trigrams_;
  Vec<uint64_t> table_;  // the query's trigrams: (trigram + 1) << 32 | count; 0 free
  Vec<uint32_t> used_;   // per slot of table_: how many the item scored has matched
};

}  // namespace tolk::authoring

#endif  // TOLK_AUTHORING_SIMILAR_H
