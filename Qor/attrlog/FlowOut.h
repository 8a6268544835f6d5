// What an adapter still owes its output (FlowOut), and what an input has
// gathered for an entity so far (FlowIn).
//
// Ownership: a FlowOut is counted; its adapter holds it while it owes
// something, and the demultiplexer resumes it in turn. It knows its adapter
// by a plain pointer, which the adapter clears when it lets the flow-out go.
// A FlowIn is counted and held by the demultiplexer under its entity's id.
//
// Each slot holds at most one thing: one bookmark, one saved value and its
// key, one index, one partial string. Asking a full slot to take a second is
// a broken invariant of the adapters and raises InternalException.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Qor/attrlog/Flags.h"
#include "Qor/core/Export.h"
#include "Qor/core/Ptr.h"
#include "Qor/core/String.h"

namespace Qor {

class StreamAdapter;

// Where a connection runs between: two entity paths. The layer passes it on
// and reads nothing of it.
struct ConnectDesc {
  String8 source;
  String8 target;
};

namespace NboAttrLog {

class Out;

class QOR_API FlowOut : public PtrInterface {
 public:
  FlowOut(Ptr<Out> const& out, Ptr<StreamAdapter> const& adapter, ConnectDesc const& desc,
          bool flag, AttributeId startId);
  ~FlowOut() override;

  Out* output() const noexcept { return out_.ptr(); }
  StreamAdapter* adapter() const noexcept { return adapter_; }
  void adapterIs(StreamAdapter* adapter) noexcept { adapter_ = adapter; }
  AttributeId startId() const noexcept { return startId_; }

  // The attribute that the flow-out stands at.
  AttributeId attrId() const noexcept { return attrId_; }
  virtual void attrIdIs(AttributeId id) { attrId_ = id; }

  std::uint8_t qorDataBits() const noexcept { return dataBits_; }
  virtual void qorDataBitsIs(std::uint8_t bits) { dataBits_ = bits; }
  bool outputFull() const noexcept { return (dataBits_ & DataBit::outputFull) != 0; }

  // Attributes whose half-sent value the peer must drop; sent as abort
  // markers before anything else when the output resumes.
  std::map<AttributeId, bool> const& pendingAborts() const noexcept { return pendingAborts_; }
  bool pendingAbort(AttributeId id) const noexcept { return pendingAborts_.count(id) != 0; }
  virtual void pendingAbortIs(AttributeId id, bool value) { pendingAborts_[id] = value; }
  virtual void pendingAbortDel(AttributeId id) { pendingAborts_.erase(id); }

  // Where an interrupted walk goes on: a member's key or an element's index.
  using Bookmark = std::variant<std::monostate, String8, std::uint32_t>;
  bool hasBookmark() const noexcept { return !std::holds_alternative<std::monostate>(bookmark_); }
  Bookmark const& bookmark() const noexcept { return bookmark_; }
  void bookmarkIs(Bookmark bookmark);
  void bookmarkDel() noexcept { bookmark_ = std::monostate(); }

  // The position in a value that was cut off, the attribute it belongs to
  // (by default the one the flow-out stands at), and the index of its
  // element. The walk of the resumable output moves the flow-out on, so a
  // saved value is known by its own attribute.
  std::optional<String8::IteratorConst> const& valueIter() const noexcept { return valueIter_; }
  AttributeId valueAttr() const noexcept { return valueIter_ ? valueAttr_ : 0; }
  bool holdsValueOf(AttributeId id) const noexcept { return valueIter_ && valueAttr_ == id; }
  void valueIterIs(std::optional<String8::IteratorConst> value);
  void valueIterIs(std::optional<String8::IteratorConst> value, AttributeId owner);
  std::optional<std::uint32_t> const& valueIterKey() const noexcept { return valueIterKey_; }
  void valueIterKeyIs(std::optional<std::uint32_t> key);

  // How many keys still owe a value; 1 when only a cut-off value is left.
  std::uint32_t outstandingKeys() const noexcept { return outstandingKeys_; }
  void outstandingKeysIs(std::uint32_t count) noexcept { outstandingKeys_ = count; }

  // Whether anything is still owed; the classes add their dirty state.
  virtual bool hasDirtyAttributes() const;

  // Where the layer resumes the adapter next, and whether it waits in the
  // demultiplexer's turn.
  AttributeId resumeId() const noexcept { return resumeId_; }
  void resumeIdIs(AttributeId id) noexcept { resumeId_ = id; }
  bool queued() const noexcept { return queued_; }
  void queuedIs(bool value) noexcept { queued_ = value; }

 private:
  Ptr<Out> out_;
  StreamAdapter* adapter_;
  ConnectDesc desc_;
  bool flag_;
  AttributeId startId_;
  AttributeId attrId_ = 0;
  AttributeId resumeId_ = 0;
  std::uint8_t dataBits_ = 0;
  std::map<AttributeId, bool> pendingAborts_;
  Bookmark bookmark_;
  std::optional<String8::IteratorConst> valueIter_;
  AttributeId valueAttr_ = 0;
  std::optional<std::uint32_t> valueIterKey_;
  std::uint32_t outstandingKeys_ = 0;
  bool queued_ = false;
};

// The saved value of a flow-out. Taking from an empty slot gives a position
// at the start of an empty text.
template <class T>
void qorFlowOutValueEnq(FlowOut* flowOut, T const& value) {
  static_assert(std::is_same_v<T, String8::IteratorConst>);
  flowOut->valueIterIs(value);
}
template <class T>
T qorFlowOutValueDeq(FlowOut* flowOut) {
  static_assert(std::is_same_v<T, String8::IteratorConst>);
  T value = flowOut->valueIter().value_or(T());
  flowOut->valueIterIs(std::nullopt);
  return value;
}

// The bookmark of a walk over a keyed collection.
template <class Key>
void qorFlowOutBookmarkEnq(FlowOut* flowOut, Key const& key) {
  flowOut->bookmarkIs(String8(key));
}
template <class Key>
std::optional<Key> qorFlowOutBookmarkDeq(FlowOut* flowOut) {
  std::optional<Key> key;
  if (auto const* text = std::get_if<String8>(&flowOut->bookmark())) key = Key(*text);
  flowOut->bookmarkDel();
  return key;
}

class QOR_API FlowIn : public PtrInterface {
 public:
  FlowIn() noexcept = default;
  ~FlowIn() override;

  // The attribute whose record is being gathered; 0 when none.
  AttributeId aid() const noexcept { return aid_; }
  void aidIs(AttributeId id) noexcept { aid_ = id; }
  bool handlingTransaction() const noexcept { return handlingTransaction_; }
  void handlingTransactionIs(bool value) noexcept { handlingTransaction_ = value; }

  // The index of the element whose value is being gathered.
  std::optional<std::uint32_t> const& idx() const noexcept { return idx_; }
  void idxIs(std::optional<std::uint32_t> index);

  std::optional<String8::Iterator>& partial() noexcept { return partial_; }

  // A value in pieces of records that carry the peer's state: whether it is
  // passed over once whole, as its first piece decided, and this end's
  // stream offset when that piece came, after which a change of this end's
  // own supersedes it too.
  struct StateValue {
    bool passOver = false;
    std::uint64_t since = 0;
  };
  std::optional<StateValue>& stateValue() noexcept { return stateValue_; }
  // This end changed the value being gathered: it is passed over once whole.
  void supersededHere() noexcept { stateValue_ = StateValue{true, 0}; }

 private:
  AttributeId aid_ = 0;
  bool handlingTransaction_ = false;
  std::optional<std::uint32_t> idx_;
  std::optional<String8::Iterator> partial_;
  std::optional<StateValue> stateValue_;
};

// The partial string of a flow-in: the one it holds, or (make) a new empty
// one, which it holds from then on under `aid`.
QOR_API String8::Iterator& flowInIterator(FlowIn* flowIn, AttributeId aid);
template <class T>
T& qorFlowInIterator(FlowIn* flowIn, AttributeId aid, bool) {
  static_assert(std::is_same_v<T, String8::Iterator>);
  return flowInIterator(flowIn, aid);
}
QOR_API void flowInIteratorIs(FlowIn* flowIn, AttributeId aid, String8::Iterator const& value);
template <class T>
void qorFlowInIteratorIs(FlowIn* flowIn, AttributeId aid, T const& value) {
  static_assert(std::is_same_v<T, String8::Iterator>);
  flowInIteratorIs(flowIn, aid, value);
}
// Drops the partial string and sets the attribute id back to 0.
template <class T>
void qorFlowInIteratorDel(FlowIn* flowIn) {
  static_assert(std::is_same_v<T, String8::Iterator>);
  flowIn->partial().reset();
  flowIn->stateValue().reset();
  flowIn->aidIs(0);
}

}  // namespace NboAttrLog
}  // namespace Qor
