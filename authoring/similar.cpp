#include "authoring/similar.h"

#include <algorithm>

namespace tolk::authoring {
namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// ASCII letters to lower case, by table.
struct Folding {
  unsigned char to[256];
  constexpr Folding() : to() {
    for (int c = 0; c < 256; ++c) to[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
  }
};
constexpr Folding kFolding;

unsigned char fold(char c) { return kFolding.to[static_cast<unsigned char>(c)]; }

// Calls F with each trigram of TEXT, its three bytes in one number, in the
// order of the text.
template <class F>
void for_each_trigram(std::string_view text, F &&f) {
  const size_t n = text.size();
  if (n == 0) return;
  // The last three bytes seen, the blank before the text first.
  uint32_t window = ' ' << 8 | fold(text[0]);
  for (size_t i = 1; i < n; ++i) {
    window = (window << 8 | fold(text[i])) & 0xFFFFFFu;
    f(window);
  }
  f((window << 8 | ' ') & 0xFFFFFFu);
}

// The trigrams of TEXT into *OUT.
void trigrams(std::string_view text, Vec<uint32_t> *out) {
  out->clear();
  out->reserve(text.size());
  for_each_trigram(text, [out](uint32_t t) { out->push_back(t); });
}

// The size of the common part of the sorted multisets A and B.
size_t common(const Vec<uint32_t> &a, const Vec<uint32_t> &b) {
  size_t i = 0, j = 0, shared = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i] < b[j]) {
      ++i;
    } else if (b[j] < a[i]) {
      ++j;
    } else {
      ++shared;
      ++i;
      ++j;
    }
  }
  return shared;
}

double dice(size_t shared, size_t a, size_t b) {
  return a + b == 0 ? 1.0 : 2.0 * static_cast<double>(shared) / static_cast<double>(a + b);
}

}  // namespace

double similarity(std::string_view a, std::string_view b) {
  Vec<uint32_t> x, y;
  trigrams(a, &x);
  trigrams(b, &y);
  std::sort(x.begin(), x.end());
  std::sort(y.begin(), y.end());
  return dice(common(x, y), x.size(), y.size());
}

void SimilarityIndex::add(uint32_t group, std::string_view text) {
  texts_.push_back(text);
  groups_.push_back(group);
}

void SimilarityIndex::build() {
  const size_t n = texts_.size();
  if (n == 0) return;
  bits_ = 10;
  while (bits_ < 22 && (size_t{1} << bits_) < 2 * n) ++bits_;
  const size_t buckets = size_t{1} << bits_;
  frequency_.assign(buckets, 0);
  starts_.assign(buckets + 1, 0);
  hits_.assign(n, 0);
  touched_.assign(kQueryPostings, 0);
  twice_.assign(kQueryPostings, 0);
  query_number_ = 0;

  // How common each trigram is (its bucket's count, rather).
  for (size_t i = 0; i < n; ++i)
    for_each_trigram(texts_[i], [&](uint32_t t) { ++frequency_[bucket(t, groups_[i])]; });
  // Each item under its rarest few trigrams, at most kPerWord of one word:
  // the rarest of a text often all lie in its rarest word, and one edit of
  // that word would take them all.  Counted, then placed.
  constexpr uint32_t kPerWord = 3;
  constexpr uint32_t kWordBits = 10, kBucketBits = 22;  // bits_ is at most 22
  Vec<uint32_t> chosen(n * kPostingsPerItem, UINT32_MAX);
  Vec<uint8_t> per_word;
  for (size_t i = 0; i < n; ++i) {
    const std::string_view text = texts_[i];
    // (count, word, bucket) in one number, to sort by count.
    query_.clear();
    uint64_t word = 0;
    size_t k = 0;
    bool after_blank = false;
    for_each_trigram(text, [&](uint32_t t) {
      const uint32_t b = bucket(t, groups_[i]);
      const bool between = blank(text[k++]);
      if (between && !after_blank && k > 1 && word + 2 < (1u << kWordBits)) ++word;
      after_blank = between;
      const uint64_t w = between ? (1u << kWordBits) - 1 : word;
      query_.push_back(static_cast<uint64_t>(frequency_[b]) << 32 | w << kBucketBits | b);
    });
    // Sorted far enough for the few taken; the rest only when the head
    // runs short.
    size_t sorted = std::min<size_t>(query_.size(), 2 * kPostingsPerItem);
    std::nth_element(query_.begin(), query_.begin() + sorted, query_.end());
    std::sort(query_.begin(), query_.begin() + sorted);
    // A text of one or two words may give each more.
    const uint32_t cap = std::max<uint32_t>(kPerWord, (kPostingsPerItem + static_cast<uint32_t>(word)) /
                                                          static_cast<uint32_t>(word + 1));
    per_word.assign(word + 2, 0);
    uint32_t *const mine = &chosen[i * kPostingsPerItem];
    uint32_t taken = 0;
    for (size_t k = 0; k < query_.size() && taken < kPostingsPerItem; ++k) {
      if (k == sorted) {
        std::sort(query_.begin() + sorted, query_.end());
        sorted = query_.size();
      }
      const uint32_t b = static_cast<uint32_t>(query_[k] & ((1u << kBucketBits) - 1));
      uint64_t w = query_[k] >> kBucketBits & ((1u << kWordBits) - 1);
      if (w > word) w = word + 1;  // the trigrams between words
      if (per_word[w] >= cap || std::find(mine, mine + taken, b) != mine + taken) continue;
      ++per_word[w];
      mine[taken++] = b;
      ++starts_[b + 1];
    }
  }
  for (size_t b = 0; b < buckets; ++b) starts_[b + 1] += starts_[b];
  postings_.assign(starts_[buckets], 0);
  Vec<uint32_t> fill(starts_.begin(), starts_.end() - 1);
  for (size_t i = 0; i < n; ++i)
    for (size_t k = 0; k < kPostingsPerItem; ++k) {
      const uint32_t b = chosen[i * kPostingsPerItem + k];
      if (b != UINT32_MAX) postings_[fill[b]++] = static_cast<uint32_t>(i);
    }
}

SimilarityIndex::Match SimilarityIndex::best(uint32_t group, std::string_view text,
                                             double threshold) {
  Match found;
  if (postings_.empty()) return found;
  trigrams(text, &query_trigrams_);
  const size_t query_size = query_trigrams_.size();
  if (query_size == 0) return found;

  // The query's trigrams with their counts, for scoring, and its buckets,
  // rarest first, for finding candidates.
  uint32_t table_bits = 4;
  while ((size_t{1} << table_bits) < 2 * query_size) ++table_bits;
  const size_t table_mask = (size_t{1} << table_bits) - 1;
  table_.assign(table_mask + 1, 0);
  used_.assign(table_mask + 1, 0);
  const auto slot_of = [&](uint32_t t) {
    size_t at = (static_cast<uint64_t>(t) * 0x9E3779B97F4A7C15u) >> (64 - table_bits);
    while (table_[at] != 0 && static_cast<uint32_t>(table_[at] >> 32) != t + 1) at = (at + 1) & table_mask;
    return at;
  };
  query_.clear();
  for (uint32_t t : query_trigrams_) {
    const size_t at = slot_of(t);
    if (table_[at] == 0) {
      table_[at] = static_cast<uint64_t>(t + 1) << 32;
      const uint32_t b = bucket(t, group);
      query_.push_back(static_cast<uint64_t>(frequency_[b]) << 32 | b);
    }
    ++table_[at];
  }
  std::sort(query_.begin(), query_.end());
  query_.erase(std::unique(query_.begin(), query_.end()), query_.end());

  // Counts of hits live in HITS with the number of the query they belong
  // to above them, so that a new query finds them all zero without a pass
  // to clear them.  The strings touched are listed, and apart those touched
  // twice: when some string has three hits or more, the candidates (at
  // least half the best count) are all among the latter, a short list.
  if (++query_number_ == (1u << 24)) {
    std::fill(hits_.begin(), hits_.end(), 0);
    query_number_ = 1;
  }
  const uint32_t stamp = query_number_ << 8;
  uint32_t *const hits = hits_.data();
  const uint32_t *const postings = postings_.data();
  uint32_t *const touched = touched_.data();  // room for every posting walked
  uint32_t *const twice = twice_.data();
  size_t touched_count = 0, twice_count = 0;
  // Items of other groups share a bucket only by a collision of the hash:
  // they are told apart when scored.
  uint32_t budget = kQueryPostings;
  for (size_t k = 0; k < query_.size() && budget > 0; ++k) {
    const uint32_t b = static_cast<uint32_t>(query_[k]);
    const uint32_t end = std::min(starts_[b + 1], starts_[b] + budget);
    budget -= end - starts_[b];
    for (uint32_t p = starts_[b]; p < end; ++p) {
      const uint32_t item = postings[p];
      const uint32_t h = hits[item];
      if ((h & ~0xFFu) != stamp) {
        hits[item] = stamp | 1;
        touched[touched_count++] = item;
      } else if ((h & 0xFFu) < kMostHits) {
        hits[item] = h + 1;
        if ((h & 0xFFu) == 1) twice[twice_count++] = item;
      }
    }
  }
  const auto count_of = [&](uint32_t item) { return hits[item] & 0xFFu; };
  uint32_t most = touched_count > 0 ? 1 : 0;
  for (size_t k = 0; k < twice_count; ++k) most = std::max(most, count_of(twice[k]));
  const uint32_t *const list = most >= 3 ? twice : touched;
  const size_t listed = most >= 3 ? twice_count : touched_count;
  uint32_t counts[kMostHits + 1] = {};
  for (size_t k = 0; k < listed; ++k) ++counts[count_of(list[k])];

  // The candidates that share the most: the least count of hits that
  // leaves at most kScored of them (at least half the best count), found
  // from how many have each count.
  const uint32_t floor = std::max<uint32_t>(1, (most + 1) / 2);
  uint32_t least = most;
  size_t taken = counts[most];
  while (least > floor && taken + counts[least - 1] <= kScored) taken += counts[--least];
  // Every candidate with more hits than EDGE, and of those with EDGE hits
  // (the level that would pass kScored), the first added.
  const uint32_t edge = taken < kScored && least > floor ? least - 1 : least;
  size_t above = 0;
  for (uint32_t h = edge + 1; h <= most; ++h) above += counts[h];
  candidates_.clear();
  edge_items_.clear();
  for (size_t k = 0; k < listed; ++k) {
    const uint32_t item = list[k];
    const uint32_t h = count_of(item);
    if (h > edge) candidates_.push_back(item);
    else if (h == edge) edge_items_.push_back(item);
  }
  const size_t room = kScored - above;
  if (edge_items_.size() > room) {
    std::nth_element(edge_items_.begin(), edge_items_.begin() + room, edge_items_.end());
    edge_items_.resize(room);
  }
  candidates_.insert(candidates_.end(), edge_items_.begin(), edge_items_.end());
  for (uint32_t item : candidates_) {
    if (groups_[item] != group) continue;
    const std::string_view other = texts_[item];
    // The best the item could score, from the sizes alone.
    const double bound = dice(std::min(query_size, other.size()), query_size, other.size());
    if (bound < threshold || (found.item >= 0 && bound < found.score)) continue;
    std::fill(used_.begin(), used_.end(), 0);
    size_t shared = 0;
    for_each_trigram(other, [&](uint32_t t) {
      const size_t at = slot_of(t);
      if (table_[at] != 0 && used_[at] < static_cast<uint32_t>(table_[at])) {
        ++used_[at];
        ++shared;
      }
    });
    const double score = dice(shared, query_size, other.size());
    if (score < threshold) continue;
    if (found.item < 0 || score > found.score || (score == found.score && item < found.item))
      found = {item, score};
  }
  return found;
}

}  // namespace tolk::authoring
