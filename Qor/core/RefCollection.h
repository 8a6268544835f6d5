// The bases of a collection of counted records and of its iterators, for
// code that knows the record type alone.
//
// An iterator stands on a record with a counted reference; the collection
// answers the record that a copy of an iterator stands on, and disposes of an
// iterator that was made for it on the free store. Neither base holds any
// state: the collection and its iterators keep their own.
#pragma once

#include "Qor/core/Ptr.h"

namespace Qor {

// The base of every iterator over records of type Rec; a const iterator
// (isConst) hands out its records as const.
template <class Rec, bool isConst>
class BaseIteratorConst {
 public:
  BaseIteratorConst() noexcept = default;
  BaseIteratorConst(BaseIteratorConst const&) = default;
  BaseIteratorConst& operator=(BaseIteratorConst const&) = default;
  virtual ~BaseIteratorConst() = default;
};

template <class Rec>
class BaseRefCollection {
 public:
  BaseRefCollection() noexcept = default;
  BaseRefCollection(BaseRefCollection const&) = delete;
  BaseRefCollection& operator=(BaseRefCollection const&) = delete;
  virtual ~BaseRefCollection() = default;

  // The record that a copy of an iterator standing on current stands on: the
  // same record, with one more reference. Null stays null.
  virtual Ptr<Rec> iteratorSpaceCopy(Rec const* current) const {
    return Ptr<Rec>(const_cast<Rec*>(current));
  }
  // Disposes of an iterator made with new for this collection, releasing the
  // record it stands on.
  virtual void iteratorDelete(BaseIteratorConst<Rec, true>* iterator) const { delete iterator; }
};

}  // namespace Qor
