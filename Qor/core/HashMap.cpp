#include "Qor/core/HashMap.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace Qor {

namespace {
// How far past a bucket a walk looks for the member to fetch ahead, and how
// much of that member it fetches.
constexpr std::uint32_t fetchAheadBuckets = 3;
constexpr std::size_t fetchAheadBytes = 192;
constexpr std::size_t cacheLineBytes = 64;

// (hash, key) of the probe against a member, in map order.
bool probeBefore(HashMapVTableGeneric const& vt, std::uint32_t h, void const* key,
                 PtrInterface const* member) {
  std::uint32_t const mh = vt.hash(member);
  return h < mh || (h == mh && vt.keyLessThan(key, member));
}
}  // namespace

HashMapGeneric::HashMapGeneric(unsigned int) : buckets_(new PtrInterface* [1] { nullptr }) {}

HashMapGeneric::~HashMapGeneric() { delete[] buckets_; }

// A walk in map order visits members scattered in memory, so on a large map
// each costs a cache miss. Fetching the next bucket's head while the caller
// works on this one overlaps the two. The fetch covers a member's first
// lines: its count, and in a small member its key and its link too. (It stays
// in this body: a function that only fetches looks free of effects to the
// compiler, and a call to it is dropped.)
PtrInterface* HashMapGeneric::findNextBucketG(int* bucket) const noexcept {
  std::uint32_t const n = bucketCount();
  for (std::uint32_t b = std::uint32_t(*bucket + 1); b < n; ++b) {
    if (!buckets_[b]) continue;
    *bucket = int(b);
    std::uint32_t const aheadEnd = std::min(n, b + 1 + fetchAheadBuckets);
    for (std::uint32_t ahead = b + 1; ahead < aheadEnd; ++ahead) {
      if (char const* const next = reinterpret_cast<char const*>(buckets_[ahead])) {
        for (std::size_t at = 0; at < fetchAheadBytes; at += cacheLineBytes)
          __builtin_prefetch(next + at);
        break;
      }
    }
    return buckets_[b];
  }
  *bucket = -1;
  return nullptr;
}

PtrInterface* HashMapGeneric::findNextG(VTable const& vt, std::uint32_t h, void const* key,
                                        int* bucket) const {
  if (!key) {
    *bucket = -1;
    return findNextBucketG(bucket);
  }
  std::uint32_t const b = bucketOf(h);
  for (PtrInterface* m = buckets_[b]; m; m = vt.next(m)) {
    if (probeBefore(vt, h, key, m)) {
      *bucket = int(b);
      return m;
    }
  }
  *bucket = int(b);
  return findNextBucketG(bucket);
}

PtrInterface* HashMapGeneric::lowerBoundG(VTable const& vt, std::uint32_t h, void const* key,
                                          int* bucket) const {
  std::uint32_t const b = bucketOf(h);
  for (PtrInterface* m = buckets_[b]; m; m = vt.next(m)) {
    if (vt.keyEquals(key, m) || probeBefore(vt, h, key, m)) {
      *bucket = int(b);
      return m;
    }
  }
  *bucket = int(b);
  return findNextBucketG(bucket);
}

void HashMapGeneric::insertG(VTable const& vt, PtrInterface* member, std::uint32_t h,
                             void const* key) {
  if (member->qorInMap_) {
    std::fputs("qor: a member that stands in a map was inserted in another\n", stderr);
    std::abort();
  }
  std::uint32_t const b = bucketOf(h);
  PtrInterface* before = nullptr;
  PtrInterface* after = buckets_[b];
  while (after && !probeBefore(vt, h, key, after)) {
    before = after;
    after = vt.next(after);
  }
  vt.setNext(member, after);
  member->qorInMap_ = true;
  if (before) {
    vt.setNext(before, member);
  } else {
    member->newRef();
    buckets_[b] = member;
    if (after) after->deleteRef();  // its count moved to the member's link
  }
  ++count_;
  ++version_;
  maybeGrowG(vt);
}

void HashMapGeneric::deleteMemberG(VTable const& vt, std::uint32_t h, PtrInterface* member) {
  std::uint32_t const b = bucketOf(h);
  Ptr<PtrInterface> const hold(member);
  PtrInterface* before = nullptr;
  PtrInterface* m = buckets_[b];
  while (m && m != member) {
    before = m;
    m = vt.next(m);
  }
  assert(m && "deleting a member that is not in the map");
  if (!m) return;
  PtrInterface* const after = vt.next(member);
  if (before) {
    vt.setNext(before, after);  // releases the map's reference to the member
  } else {
    if (after) after->newRef();
    buckets_[b] = after;
    member->deleteRef();
  }
  vt.setNext(member, nullptr);
  member->qorInMap_ = false;
  --count_;
  ++version_;
}

void HashMapGeneric::emptyAllBucketsG(VTable const& vt) noexcept {
  std::uint32_t const n = bucketCount();
  for (std::uint32_t b = 0; b < n; ++b) {
    PtrInterface* m = std::exchange(buckets_[b], nullptr);
    while (m) {
      PtrInterface* const after = vt.next(m);
      if (after) after->newRef();
      vt.setNext(m, nullptr);
      m->qorInMap_ = false;
      if (count_) --count_;
      m->deleteRef();
      m = after;
    }
  }
  count_ = 0;
  ++version_;
}

void HashMapGeneric::maybeGrowG(VTable const& vt) {
  if (count_ <= bucketCount() || bits_ >= 31) return;
  std::uint32_t const oldCount = bucketCount();
  auto* grown = new PtrInterface* [oldCount * 2] {};
  ++bits_;
  for (std::uint32_t b = 0; b < oldCount; ++b) {
    PtrInterface* m = buckets_[b];
    if (!m) continue;
    // The chain is sorted, so its members of bucket 2b come before those of
    // 2b + 1: one cut splits it.
    PtrInterface* before = nullptr;
    while (m && bucketOf(vt.hash(m)) == 2 * b) {
      before = m;
      m = vt.next(m);
    }
    if (before) {
      grown[2 * b] = buckets_[b];
      if (m) {
        m->newRef();
        grown[2 * b + 1] = m;
        vt.setNext(before, nullptr);
      }
    } else {
      grown[2 * b + 1] = buckets_[b];
    }
  }
  delete[] buckets_;
  buckets_ = grown;
}

}  // namespace Qor
