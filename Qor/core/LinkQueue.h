// A queue of counted records, each held at an index of an unsigned ring.
//
// Ownership. The queue holds exactly one reference to each of its records: its
// first-record link or the next link of the record ahead. The last-record
// pointer and the lookup cursor are plain pointers into that chain. A record
// that leaves the queue, removed or replaced, has its next link cleared; a
// removed record is handed to the caller, a replaced one dropped. An iterator
// holds the record it stands on, never the queue.
//
// Order. Appends take ever larger indices and wrap from the largest index to
// 0, so the chain runs in ring order counted from the first record's index.
// Placing a record at any other index keeps that order: among the records'
// span it goes between its neighbours; outside it, to the nearer end counted
// round the ring. Positioning an iterator at an index outside the span
// follows plain unsigned order instead while the indices do not wrap, and
// gives the end while they do.
//
// Indices. The first and the next index travel with the queue between
// processes. indicesIs writes them as received; a next index left among the
// records' span is lifted past the last record, in ring order, by the next
// operation that normalises it.
//
// Cost, for n records:
//   append at the next index, memberDelFirst, first, last, and a lookup of the
//   first or last record: constant.
//   doMemberIs, find, _memberDel and positioning an iterator at an index k:
//   a walk that starts at the cursor (the record ahead of the place last
//   walked to) when k lies after it, else at the first record; indices taken
//   in rising order therefore cost constant amortised time each, others O(n).
//   Removing the last record finds its predecessor by that same walk.
//   advance: constant while the queue is unchanged, else one positioning.
//   memberDelAll and the destructor: O(n), without recursion.
// Nothing here notifies anybody or locks: the queue belongs to one thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

#include "Qor/core/Exception.h"
#include "Qor/core/Ptr.h"
#include "Qor/core/RefCollection.h"

namespace Qor {

template <class Rec, class Index, class Value>
class LinkQueue;

template <class Index, class Value>
class LinkQueueRecord : public PtrInterface {
 public:
  LinkQueueRecord(Index index, Value value) : index_(index), value_(std::move(value)) {}

  Index qor_index() const noexcept { return index_; }
  // Only the queue keeps indices in order; a caller moving a record that is
  // in a queue breaks that order.
  void qor_indexIs(Index index) noexcept { index_ = index; }
  Value const& value() const noexcept { return value_; }
  void valueIs(Value value) { value_ = std::move(value); }

 private:
  // The link is the queue's to change; readers use LinkQueue::next.
  template <class, class, class>
  friend class LinkQueue;

  Index index_;
  Value value_;
  Ptr<LinkQueueRecord> next_;  // released before the value, being declared after it
};

template <class Rec, class Index, class Value>
class LinkQueue : public BaseRefCollection<Rec> {
  using Record = LinkQueueRecord<Index, Value>;
  static_assert(std::is_base_of_v<Record, Rec>, "a queue's records derive from LinkQueueRecord");
  static_assert(std::is_unsigned_v<Index>, "index arithmetic relies on unsigned wrap-around");

 public:
  class IteratorConst;
  // The const iterator is its own base: what a step does is written there once.
  using IteratorConstBase = IteratorConst;
  class Iterator;
  class TIterator;
  class ChainIterator;

  // Half the ring of indices: an index this far behind a first record
  // splits the ring into the side before that record and the side after.
  static constexpr Index halfRing = Index(Index(~Index(0)) / 2 + 1);

  LinkQueue() noexcept = default;
  LinkQueue(LinkQueue const&) = delete;
  LinkQueue& operator=(LinkQueue const&) = delete;
  ~LinkQueue() { memberDelAll(); }

  Index firstIndex() const noexcept { return firstIndex_; }
  Index nextIndex() const noexcept { return nextIndex_; }
  std::uint32_t version() const noexcept { return version_; }
  std::uint32_t count() const noexcept { return count_; }
  std::uint32_t size() const noexcept { return count_; }
  bool empty() const noexcept { return !first_; }
  Rec* first() const noexcept { return static_cast<Rec*>(first_.ptr()); }
  Rec* last() const noexcept { return last_; }
  static Rec* next(Rec const* record) noexcept {
    return static_cast<Rec*>(static_cast<Record const*>(record)->next_.ptr());
  }

  ChainIterator begin() const noexcept { return ChainIterator(this); }
  std::default_sentinel_t end() const noexcept { return {}; }

  // The next index past the last record. A received one may lie among the
  // indices that the records span, where an append would reuse an index or
  // break the chain's order, or outside it but nearer the first record, where
  // a record placed at that index would go to the front; either is lifted to
  // the index after the last record.
  Index normalisedNextIndex() const noexcept {
    if (!last_) return nextIndex_;
    Index const head = first_->index_, tail = last_->index_;
    bool const low = !(along(tail, head) < along(nextIndex_, head)) || precedesFirst(nextIndex_);
    return low ? successor(tail) : nextIndex_;
  }
  void normaliseNextIndex() noexcept { nextIndex_ = normalisedNextIndex(); }

  // Written as received: the records stay as they are and the version stays.
  void indicesIs(Index first, Index next) noexcept {
    firstIndex_ = first;
    nextIndex_ = next;
  }

  // Places record, which is in no queue, at index; the queue takes a
  // reference of its own. At the next index, once normalised, this is an
  // append, which raises RangeException when the index after it is the first
  // record's (or, in an empty queue, the first index), or when the next
  // index has come round to the first record's; nothing but the
  // normalisation of the next index changes then. At any other
  // index the record goes where an iterator positioned there would stand,
  // replacing a record that holds the index. A null record removes the index
  // as _memberDel does, except at the next index, where nothing changes.
  void doMemberIs(Index const& index, Rec* record, bool) {
    Index const at = index;  // the caller may pass a reference into a record we change
    if (!record) {
      if (at != nextIndex_) _memberDel(at);
      return;
    }
    Ptr<Rec> held(record);
    normaliseNextIndex();
    if (at == nextIndex_)
      append(std::move(held));
    else
      place(at, std::move(held));
  }

  // The record that held index, now out of the queue with no next link, or
  // null when no record holds it.
  Ptr<Rec> _memberDel(Index const& index) {
    Index const wanted = index;
    Rec* const head = first();
    if (!head) return nullptr;
    if (head->index_ == wanted) return unlink(nullptr, head, wanted == firstIndex_);
    Spot const spot = spotOf(wanted, false);
    if (!spot.at || spot.at->index_ != wanted) return nullptr;
    return unlink(spot.before, spot.at);
  }

  // Null when empty. The record keeps its index, which may differ from the
  // first index after indicesIs; callers announce the record's own.
  Ptr<Rec> memberDelFirst() {
    Rec* const head = first();
    if (!head) return nullptr;
    return unlink(nullptr, head, true);
  }

  Rec* find(Index const& index) const noexcept {
    Rec* const found = seek(index, false);
    return found && found->index_ == index ? found : nullptr;
  }

  // The record at index, else the one that a record placed at index would
  // stand before; null at the end. Where a walk bound for index goes on.
  Rec* atOrAfter(Index const& index) const noexcept { return seek(index, true); }
  // The first record after index: where a walk that stood at index goes on.
  Rec* following(Index const& index) const noexcept {
    Rec* const found = atOrAfter(index);
    return found && found->index_ == index ? next(found) : found;
  }

  // Puts the chain in order of rising distance from origin round the ring,
  // as a copy does with the records it holds of its own before its source's
  // come, which may stand in another order. A chain in that order already is
  // left as it is; otherwise the first index becomes the first record's, the
  // next index is normalised and iterators go on by index.
  void ringOrderFrom(Index origin) {
    Rec* const head = first();
    if (!head) return;
    bool ordered = true;
    for (Rec* at = head; ordered && next(at); at = next(at))
      ordered = along(at->index_, origin) < along(next(at)->index_, origin);
    if (ordered) return;
    std::vector<Ptr<Record>> records;
    records.reserve(count_);
    for (Ptr<Record> at = std::move(first_); at;) {
      Ptr<Record> rest = std::move(at->next_);
      records.push_back(std::move(at));
      at = std::move(rest);
    }
    std::sort(records.begin(), records.end(), [origin](auto const& a, auto const& b) {
      return along(a->index_, origin) < along(b->index_, origin);
    });
    last_ = static_cast<Rec*>(records.back().ptr());
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
      (*it)->next_ = std::move(first_);
      first_ = std::move(*it);
    }
    cursor_ = nullptr;
    firstIndex_ = first()->index_;
    normaliseNextIndex();
    ++version_;
  }

  // Releases every record without notifying anybody; the first index then
  // equals the next index.
  void memberDelAll() noexcept {
    Ptr<Record> chain = std::move(first_);
    last_ = nullptr;
    cursor_ = nullptr;
    count_ = 0;
    firstIndex_ = nextIndex_;
    ++version_;
    // Detaching each record's successor before the record goes keeps a long
    // chain from being released by nested destructors, one stack frame each.
    while (chain) {
      Ptr<Record> rest = std::move(chain->next_);
      chain = std::move(rest);
    }
  }

 private:
  // Where a record at some index belongs: before the record at (null at the
  // end), after the record before (null at the front).
  struct Spot {
    Rec* before;
    Rec* at;
  };

  static Index successor(Index index) noexcept { return static_cast<Index>(index + 1); }
  // Distance along the ring from `from` to index.
  static Index along(Index index, Index from) noexcept { return static_cast<Index>(index - from); }
  bool wraps() const noexcept { return last_->index_ < first_->index_; }
  Ptr<Record>& linkAfter(Rec* before) noexcept { return before ? before->next_ : first_; }

  // Whether a record placed at an index that the records' span does not
  // cover goes before the first record rather than after the last: it goes
  // to the nearer end, counted round the ring, so that an index just behind
  // the first record, or just past the last, is never sent the long way
  // round, which would leave the queue spanning the ring. Only for a queue
  // that has records.
  bool precedesFirst(Index index) const noexcept {
    return along(first_->index_, index) < along(index, last_->index_);
  }

  // Chain order is rising distance from the first record along the ring. An
  // index outside the records' span goes to the front or the end: by
  // precedesFirst where a record is to be placed or a walk resumed (byRing),
  // else, where an iterator is positioned, to the end while the indices
  // wrap and by plain unsigned order while they don't.
  Spot spotOf(Index index, bool byRing) const noexcept {
    Rec* const head = first();
    if (!head) return {nullptr, nullptr};
    Index const from = head->index_;
    Index const wanted = along(index, from);
    if (wanted == 0) return {nullptr, head};
    if (along(last_->index_, from) < wanted) {
      bool const front = byRing ? precedesFirst(index) : !wraps() && index < from;
      return front ? Spot{nullptr, head} : Spot{last_, nullptr};
    }
    Rec* before = cursor_ && along(cursor_->index_, from) < wanted ? cursor_ : head;
    Rec* at = next(before);
    while (along(at->index_, from) < wanted) {
      before = at;
      at = next(at);
    }
    cursor_ = before;
    return {before, at};
  }

  // The record at index, else the one after the place of index, else null.
  Rec* seek(Index index, bool byRing) const noexcept {
    Rec* const head = first();
    if (!head || head->index_ == index) return head;
    if (last_->index_ == index) return last_;
    return spotOf(index, byRing).at;
  }

  // Where a walk goes on after the queue changed under it: the record after
  // index, counted along the ring from origin, the first record's index when
  // the walk last saw the queue. That order tells an index that the front
  // has moved past from one behind the last record, which the queue's own
  // order cannot once the index has left the queue. When the records no
  // longer lie in that order (a record placed ahead of the first, or a queue
  // filled anew) the queue's own order decides.
  Rec* resume(Index index, Index origin) const noexcept {
    Rec* const head = first();
    if (!head) return nullptr;
    Index const at = along(index, origin);
    Index const front = along(head->index_, origin);
    Index const back = along(last_->index_, origin);
    if (!(back < front)) {
      if (at < front) return head;
      if (back < at) return nullptr;
    }
    return following(index);
  }

  [[noreturn]] static void indexSpaceFull() { throwRangeException("linkqueue index space full"); }

  void append(Ptr<Rec> held) {
    Index const index = nextIndex_;
    Rec* const record = held.ptr();
    Rec* const head = first();
    if (!head) {
      if (successor(index) == firstIndex_) indexSpaceFull();
      record->next_ = nullptr;
      first_ = std::move(held);
      last_ = record;
      firstIndex_ = index;
    } else if (successor(index) == head->index_ || index == head->index_) {
      indexSpaceFull();
    } else {
      record->next_ = nullptr;
      last_->next_ = std::move(held);
      last_ = record;
    }
    record->index_ = index;
    nextIndex_ = successor(index);
    ++version_;
    ++count_;
  }

  void place(Index index, Ptr<Rec> held) {
    Rec* const record = held.ptr();
    Spot const spot = spotOf(index, true);
    Ptr<Record>& link = linkAfter(spot.before);
    if (spot.at && spot.at->index_ == index) {
      if (spot.at == record) return;
      record->next_ = std::move(spot.at->next_);
      Ptr<Record> replaced = std::exchange(link, std::move(held));
      if (last_ == spot.at) last_ = record;
      if (cursor_ == spot.at) cursor_ = record;
    } else {
      record->next_ = std::move(link);
      link = std::move(held);
      if (!spot.at) last_ = record;
      ++count_;
    }
    record->index_ = index;
    if (!spot.before) firstIndex_ = index;
    if (last_ == record) normaliseNextIndex();
    ++version_;
  }

  // A removal of the first record moves the next index up to the last
  // record only when asked: a dequeue, or a removal at the first index.
  Ptr<Rec> unlink(Rec* before, Rec* record, bool normalise = false) noexcept {
    Ptr<Record>& link = linkAfter(before);
    Ptr<Record> removed = std::move(link);
    link = std::move(record->next_);
    if (cursor_ == record) cursor_ = before;
    --count_;
    ++version_;
    if (!first_) {
      last_ = nullptr;
      firstIndex_ = nextIndex_;
    } else if (!before) {
      firstIndex_ = first()->index_;
      if (normalise) normaliseNextIndex();
    } else if (last_ == record) {
      last_ = before;
      nextIndex_ = successor(before->index_);
    }
    return Ptr<Rec>::adopt(static_cast<Rec*>(removed.release()));
  }

  Index firstIndex_{};
  Index nextIndex_{};
  std::uint32_t version_ = 0;
  std::uint32_t count_ = 0;
  Ptr<Record> first_;
  Rec* last_ = nullptr;
  // Lookups are const but move the cursor; the queue is single-threaded.
  mutable Rec* cursor_ = nullptr;
};

// A position in a queue that survives changes to it: after the queue changed,
// advance finds the current record's index again.
template <class Rec, class Index, class Value>
class LinkQueue<Rec, Index, Value>::IteratorConst : public BaseIteratorConst<Rec, true> {
 public:
  IteratorConst() noexcept = default;
  explicit IteratorConst(LinkQueue const* queue) noexcept
      : queue_(queue),
        current_(queue ? queue->first() : nullptr),
        version_(versionOf(queue)),
        origin_(originOf(queue)) {}
  // On the record at index, else on the first record after its place, else at
  // the end.
  IteratorConst(LinkQueue const* queue, Index const& index) noexcept
      : queue_(queue),
        current_(queue ? queue->seek(index, false) : nullptr),
        version_(versionOf(queue)),
        origin_(originOf(queue)) {}
  IteratorConst(IteratorConst const&) = default;
  IteratorConst& operator=(IteratorConst const&) = default;
  virtual ~IteratorConst() = default;

  Rec const* ptr() const noexcept { return current_.ptr(); }
  Rec const* operator->() const noexcept { return current_.ptr(); }
  bool done() const noexcept { return !current_; }
  explicit operator bool() const noexcept { return bool(current_); }
  std::uint32_t version() const noexcept { return version_; }

  virtual bool hasBookmark() const { return current_ && current_->qor_index() != Index{}; }

  void advance() noexcept {
    if (!current_) return;
    if (version_ == queue_->version_) {
      current_ = LinkQueue::next(current_.ptr());
      return;
    }
    // The current record may be gone or replaced; its index still tells where
    // the walk stood.
    current_ = queue_->resume(current_->qor_index(), origin_);
    version_ = queue_->version_;
    origin_ = originOf(queue_);
  }
  IteratorConst& operator++() noexcept {
    advance();
    return *this;
  }

 protected:
  static std::uint32_t versionOf(LinkQueue const* queue) noexcept {
    return queue ? queue->version_ : 0;
  }
  static Index originOf(LinkQueue const* queue) noexcept {
    return queue && queue->first() ? queue->first()->qor_index() : Index{};
  }

  LinkQueue const* queue_ = nullptr;
  Ptr<Rec> current_;
  std::uint32_t version_ = 0;
  Index origin_{};  // the first record's index when the version was taken
};

template <class Rec, class Index, class Value>
class LinkQueue<Rec, Index, Value>::Iterator : public IteratorConst {
 public:
  Iterator() noexcept = default;
  explicit Iterator(LinkQueue const* queue) noexcept : IteratorConst(queue) {}
  Iterator(LinkQueue const* queue, Index const& index) noexcept : IteratorConst(queue, index) {}

  Rec* ptr() const noexcept { return this->current_.ptr(); }
  Rec* operator->() const noexcept { return this->current_.ptr(); }
};

template <class Rec, class Index, class Value>
class LinkQueue<Rec, Index, Value>::TIterator : public Iterator {
 public:
  using Iterator::Iterator;
  TIterator() noexcept = default;
};

// Range-for over the records; it holds the record it stands on, so the walk
// survives changes made to the queue meanwhile, as an iterator does.
template <class Rec, class Index, class Value>
class LinkQueue<Rec, Index, Value>::ChainIterator {
 public:
  using value_type = Rec*;
  using difference_type = std::ptrdiff_t;

  ChainIterator() noexcept = default;
  explicit ChainIterator(LinkQueue const* queue) noexcept : at_(queue) {}
  Rec* operator*() const noexcept { return const_cast<Rec*>(at_.ptr()); }
  ChainIterator& operator++() noexcept {
    at_.advance();
    return *this;
  }
  void operator++(int) noexcept { at_.advance(); }
  friend bool operator==(ChainIterator const& it, std::default_sentinel_t) noexcept {
    return it.at_.done();
  }

 private:
  IteratorConst at_;
};

}  // namespace Qor
