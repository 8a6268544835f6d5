// The intrusive hash map of every keyed collection.
//
// Members chain through a link of their own (fwkHmNext), so a map allocates
// nothing per member; the map holds one reference to each. Every map keeps its
// members in map order: ascending bit-reversed hash of the key, then ascending
// key. Bucket b of 2^k holds the members whose reversed hash has b in its top
// k bits, so walking the buckets in order visits map order whatever their
// number, and growth splits chains without re-sorting them.
//
// An iterator holds its current member and the map's version; when the map
// changed under it, its next step finds its place again by the key it stood
// on, so insertions and deletions during a walk neither end it nor visit a
// member twice.
//
// A member record provides fwkHmNext(), fwkHmNextIs(Ptr) and fwkKey(); a
// record that refers to its value rather than being it also provides
// fwkValue().
#pragma once

#include <cassert>
#include <cstdint>
#include <iterator>
#include <type_traits>

#include "Qor/core/Export.h"
#include "Qor/core/Ptr.h"

namespace Qor {

constexpr std::uint32_t bitReverse(std::uint32_t v) noexcept {
  v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
  v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
  v = ((v >> 4) & 0x0f0f0f0fu) | ((v & 0x0f0f0f0fu) << 4);
  v = ((v >> 8) & 0x00ff00ffu) | ((v & 0x00ff00ffu) << 8);
  return (v >> 16) | (v << 16);
}

// What the untyped core needs of a member type.
class QOR_API HashMapVTableGeneric {
 public:
  virtual std::uint32_t hash(PtrInterface const* member) const = 0;  // reversed
  virtual bool keyEquals(void const* key, PtrInterface const* member) const = 0;
  // A null key sorts before every member.
  virtual bool keyLessThan(void const* key, PtrInterface const* member) const = 0;
  virtual void setNext(PtrInterface* member, PtrInterface* next) const = 0;
  virtual PtrInterface* next(PtrInterface const* member) const = 0;

 protected:
  ~HashMapVTableGeneric() = default;
};

class QOR_API HashMapGeneric {
 public:
  using VTable = HashMapVTableGeneric;

  HashMapGeneric(HashMapGeneric const&) = delete;
  HashMapGeneric& operator=(HashMapGeneric const&) = delete;

  std::uint32_t version() const noexcept { return version_; }
  std::uint32_t count() const noexcept { return count_; }
  std::uint32_t size() const noexcept { return count_; }
  bool empty() const noexcept { return count_ == 0; }
  std::uint32_t bucketCount() const noexcept { return 1u << bits_; }
  std::uint32_t bucketOf(std::uint32_t reversedHash) const noexcept {
    return std::uint32_t((std::uint64_t(reversedHash) << bits_) >> 32);
  }
  PtrInterface* head(std::uint32_t bucket) const noexcept { return buckets_[bucket]; }

  // The first member strictly after (reversedHash, key) in map order; with a
  // null key, the first member. Stores its bucket, or -1 at the end.
  PtrInterface* findNextG(VTable const& vt, std::uint32_t reversedHash, void const* key,
                          int* bucket) const;
  // The first member at or after (reversedHash, key).
  PtrInterface* lowerBoundG(VTable const& vt, std::uint32_t reversedHash, void const* key,
                            int* bucket) const;
  // The head of the first non-empty bucket after *bucket, or null (-1).
  PtrInterface* findNextBucketG(int* bucket) const noexcept;

 protected:
  explicit HashMapGeneric(unsigned int);
  ~HashMapGeneric();

  // Takes a reference to the member, which must be in no map: a member that
  // stands in one already (the last of its chain as much as any other) stops
  // the process, whatever the build, since inserting it would join or cut
  // the other map's chain.
  void insertG(VTable const& vt, PtrInterface* member, std::uint32_t reversedHash, void const* key);
  // Unlinks the member and releases the map's reference to it.
  void deleteMemberG(VTable const& vt, std::uint32_t reversedHash, PtrInterface* member);
  // Releases every member; nobody is called.
  void emptyAllBucketsG(VTable const& vt) noexcept;

 private:
  void maybeGrowG(VTable const& vt);

  std::uint32_t version_ = 0;
  std::uint32_t count_ = 0;
  std::uint32_t bits_ = 0;  // the bucket count is 2^bits_
  PtrInterface** buckets_;
};

// The key adapter of the maps of one member record and key type.
template <class Rec, class Key>
class HashMapVTable final : public HashMapVTableGeneric {
 public:
  static std::uint32_t reversedHash(Key const& key) noexcept { return bitReverse(key.hash()); }

  std::uint32_t hash(PtrInterface const* m) const override {
    return reversedHash(rec(m)->fwkKey());
  }
  bool keyEquals(void const* key, PtrInterface const* m) const override {
    return *static_cast<Key const*>(key) == rec(m)->fwkKey();
  }
  bool keyLessThan(void const* key, PtrInterface const* m) const override {
    return !key || *static_cast<Key const*>(key) < rec(m)->fwkKey();
  }
  void setNext(PtrInterface* m, PtrInterface* next) const override {
    Rec* const r = static_cast<Rec*>(m);
    if (r->fwkHmNext().ptr() != next) r->fwkHmNextIs(Ptr<Rec>(static_cast<Rec*>(next)));
  }
  PtrInterface* next(PtrInterface const* m) const override { return rec(m)->fwkHmNext().ptr(); }

 private:
  static Rec const* rec(PtrInterface const* m) { return static_cast<Rec const*>(m); }
};

template <class Rec, class Key, class Value = Rec>
class HashMap : public HashMapGeneric {
 public:
  HashMap() : HashMapGeneric(1) {}
  ~HashMap() { emptyAllBucketsG(qorVTable()); }

  static std::uint32_t reversedHash(Key const& key) noexcept {
    return HashMapVTable<Rec, Key>::reversedHash(key);
  }
  static Value* valueOf(Rec* record) noexcept {
    if constexpr (std::is_same_v<Rec, Value>)
      return record;
    else
      return record ? record->fwkValue() : nullptr;
  }

  // The member with the key, or null. No reference is taken.
  Rec* operator[](Key const& key) const noexcept {
    Rec* member = static_cast<Rec*>(head(bucketOf(reversedHash(key))));
    while (member && !(member->fwkKey() == key)) member = member->fwkHmNext().ptr();
    return member;
  }

  void insert(Rec* member) {
    Key const key = member->fwkKey();
    insertG(qorVTable(), member, reversedHash(key), &key);
  }
  void remove(Rec* member) { deleteMemberG(qorVTable(), reversedHash(member->fwkKey()), member); }

  using VTable = HashMapVTable<Rec, Key>;
  // The map type's key adapter: made on first use, never destroyed.
  static VTable const& qorVTable() {
    static VTable const* const vt = new VTable;
    return *vt;
  }

  class IteratorConst {
   public:
    IteratorConst() noexcept = default;
    explicit IteratorConst(HashMap const* map) : map_(map) {
      if (!map) return;
      version_ = map->version();
      current_ = rec(map->findNextG(qorVTable(), 0, nullptr, &bucket_));
    }
    IteratorConst(HashMap const* map, Key const& key) : map_(map) {
      current_ = rec(map->lowerBoundG(qorVTable(), reversedHash(key), &key, &bucket_));
      if (current_) version_ = map->version();
    }
    IteratorConst(IteratorConst const&) = default;
    IteratorConst& operator=(IteratorConst const&) = default;
    virtual ~IteratorConst() = default;

    virtual bool hasBookmark() const { return current_ && !current_->fwkKey().empty(); }

    Rec* record() const noexcept { return current_.ptr(); }
    Value* ptr() const noexcept { return valueOf(current_.ptr()); }
    Value* operator->() const noexcept { return ptr(); }
    Value& operator*() const noexcept { return *ptr(); }
    bool done() const noexcept { return !current_; }
    explicit operator bool() const noexcept { return bool(current_); }
    int bucket() const noexcept { return bucket_; }

    // Steps to the next member; at the end it stays there.
    void advance() {
      if (!current_) return;
      if (version_ != map_->version()) {
        Key const key = current_->fwkKey();
        current_ = rec(map_->findNextG(qorVTable(), reversedHash(key), &key, &bucket_));
        version_ = map_->version();
      } else if (Rec* const next = current_->fwkHmNext().ptr()) {
        current_ = next;
      } else {
        current_ = rec(map_->findNextBucketG(&bucket_));
      }
    }
    IteratorConst& operator++() {
      advance();
      return *this;
    }

   private:
    static Rec* rec(PtrInterface* m) noexcept { return static_cast<Rec*>(m); }

    std::uint32_t version_ = 0;
    int bucket_ = -1;
    HashMap const* map_ = nullptr;
    Ptr<Rec> current_;
  };

  class Iterator : public IteratorConst {
   public:
    using IteratorConst::IteratorConst;
    bool hasBookmark() const override { return IteratorConst::hasBookmark(); }
  };

  class TIterator : public Iterator {
   public:
    using Iterator::Iterator;
  };

  // Range-for over the values, in map order; safe against changes made while
  // walking, as an iterator is.
  class RangeIterator {
   public:
    using value_type = Value*;
    using difference_type = std::ptrdiff_t;
    RangeIterator() = default;
    explicit RangeIterator(HashMap const* map) : it_(map) {}
    Value* operator*() const noexcept { return it_.ptr(); }
    RangeIterator& operator++() {
      it_.advance();
      return *this;
    }
    void operator++(int) { it_.advance(); }
    friend bool operator==(RangeIterator const& it, std::default_sentinel_t) noexcept {
      return it.it_.done();
    }

   private:
    IteratorConst it_;
  };
  RangeIterator begin() const { return RangeIterator(this); }
  std::default_sentinel_t end() const noexcept { return {}; }
};

}  // namespace Qor
