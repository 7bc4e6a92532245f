#include "authoring/similar.h"

#include <algorithm>

namespace tolk::authoring {
namespace {

unsigned char fold(char c) {
  const unsigned char b = static_cast<unsigned char>(c);
  return b >= 'A' && b <= 'Z' ? static_cast<unsigned char>(b + 0x20) : b;
}

// The trigrams of TEXT, each its three bytes in one number, into *OUT (in
// the order of the text).
void trigrams(std::string_view text, Vec<uint32_t> *out) {
  out->clear();
  out->reserve(text.size());
  const size_t n = text.size();
  uint32_t before = ' ';
  for (size_t i = 0; i < n; ++i) {
    const uint32_t here = fold(text[i]);
    const uint32_t after = i + 1 < n ? fold(text[i + 1]) : ' ';
    out->push_back(before << 16 | here << 8 | after);
    before = here;
  }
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

uint32_t SimilarityIndex::bucket(uint32_t trigram, uint32_t group) const {
  const uint64_t key = (static_cast<uint64_t>(group) << 24 | trigram) + 1;
  return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15u) >> (64 - bits_));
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

  // How common each trigram is (its bucket's count, rather).
  Vec<uint32_t> &grams = query_trigrams_;
  for (size_t i = 0; i < n; ++i) {
    trigrams(texts_[i], &grams);
    for (uint32_t t : grams) ++frequency_[bucket(t, groups_[i])];
  }
  // Each item under its rarest few: counted, then placed.
  Vec<uint32_t> chosen(n * kPostingsPerItem, UINT32_MAX);
  for (size_t i = 0; i < n; ++i) {
    trigrams(texts_[i], &grams);
    query_.clear();
    for (uint32_t t : grams) {
      const uint32_t b = bucket(t, groups_[i]);
      query_.push_back(static_cast<uint64_t>(frequency_[b]) << 32 | b);
    }
    std::sort(query_.begin(), query_.end());
    query_.erase(std::unique(query_.begin(), query_.end()), query_.end());
    const size_t take = std::min<size_t>(query_.size(), kPostingsPerItem);
    for (size_t k = 0; k < take; ++k) {
      const uint32_t b = static_cast<uint32_t>(query_[k]);
      chosen[i * kPostingsPerItem + k] = b;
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
  std::sort(query_trigrams_.begin(), query_trigrams_.end());
  if (query_trigrams_.empty()) return found;

  // The query's buckets, rarest first.
  query_.clear();
  for (size_t k = 0; k < query_trigrams_.size(); ++k) {
    if (k > 0 && query_trigrams_[k] == query_trigrams_[k - 1]) continue;
    const uint32_t b = bucket(query_trigrams_[k], group);
    query_.push_back(static_cast<uint64_t>(frequency_[b]) << 32 | b);
  }
  std::sort(query_.begin(), query_.end());
  query_.erase(std::unique(query_.begin(), query_.end()), query_.end());

  uint32_t budget = kQueryPostings;
  for (uint64_t entry : query_) {
    const uint32_t b = static_cast<uint32_t>(entry);
    for (uint32_t p = starts_[b]; p < starts_[b + 1] && budget > 0; ++p, --budget) {
      const uint32_t item = postings_[p];
      if (groups_[item] != group) continue;
      if (hits_[item] == 0) touched_.push_back(item);
      if (hits_[item] < UINT16_MAX) ++hits_[item];
    }
    if (budget == 0) break;
  }

  // The candidates that share the most, scored; the rest are left.
  const auto more_hits = [this](uint32_t a, uint32_t b) {
    return hits_[a] != hits_[b] ? hits_[a] > hits_[b] : a < b;
  };
  if (touched_.size() > kScored)
    std::nth_element(touched_.begin(), touched_.begin() + kScored, touched_.end(), more_hits);
  const size_t scored = std::min<size_t>(touched_.size(), kScored);
  const size_t query_size = query_trigrams_.size();
  for (size_t k = 0; k < scored; ++k) {
    const uint32_t item = touched_[k];
    const size_t item_size = texts_[item].size();
    // The best the item could score, from the sizes alone.
    const double bound = dice(std::min(query_size, item_size), query_size, item_size);
    if (bound < threshold || (found.item >= 0 && bound < found.score)) continue;
    trigrams(texts_[item], &item_trigrams_);
    std::sort(item_trigrams_.begin(), item_trigrams_.end());
    const double score = dice(common(query_trigrams_, item_trigrams_), query_size, item_size);
    if (score < threshold) continue;
    if (found.item < 0 || score > found.score || (score == found.score && item < found.item))
      found = {item, score};
  }
  for (uint32_t item : touched_) hits_[item] = 0;
  touched_.clear();
  return found;
}

}  // namespace tolk::authoring
