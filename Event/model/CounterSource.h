// CounterSource: one counter source's queue of counter names, a member of
// CounterPluginStatus's counterSources, keyed by its name.
//
// Each name stands at a U32 index; indices of the names left never change.
// The queue's bounds (first index, next index) are counterNamesMetadata,
// which travels with the queue so that copies keep the same index space.
#pragma once

#include "Event/Event.def"
#include "Event/model/Model.h"
#include "Qor/core/LinkQueue.h"

namespace Qor {
struct StreamBogon;
namespace NboAttrLog {
class In;
class Out;
}  // namespace NboAttrLog
}  // namespace Qor

namespace Event {

class EVENT_API CounterSource : public Qor::Entity {
  EVENT_ENTITY_COMMON(CounterSource)
  explicit CounterSource(Name name);

  // The bounds of the queue.
  struct CounterNamesMetadata {
    CounterNamesMetadata() noexcept = default;
    CounterNamesMetadata(U32 first, U32 next) noexcept : firstIndex(first), nextIndex(next) {}
    // Reads the first index, then the next index.
    CounterNamesMetadata(Qor::NboAttrLog::In* in, Qor::StreamBogon);
    U32 firstIndex = 0;
    U32 nextIndex = 0;
    bool operator==(CounterNamesMetadata const&) const = default;
  };
  class EVENT_API QorCounterNames : public Qor::LinkQueueRecord<U32, String8> {
   public:
    using LinkQueueRecord::LinkQueueRecord;
    ~QorCounterNames() override;
  };
  using CounterNamesQueue = Qor::LinkQueue<QorCounterNames, U32, String8>;
  static constexpr AttributeId counterNamesMetadataId = EVENT_COUNTER_NAMES_METADATA_ID;
  static constexpr AttributeId counterNamesId = EVENT_COUNTER_NAMES_ID;

  CounterNamesQueue const& counterNames() const noexcept { return counterNames_; }
  // The name at the index, or the empty text.
  String8 counterNames(U32 index) const;
  CounterNamesMetadata counterNamesMetadata() const noexcept {
    return {counterNames_.firstIndex(), counterNames_.nextIndex()};
  }
  // Overwrites the bounds, and notifies even when they are unchanged.
  void counterNamesMetadataIs(CounterNamesMetadata const& metadata);

  // Places a new record at the index, notifying nobody.
  Qor::Ptr<QorCounterNames> newCounterNames(U32 index, String8 value);
  void counterNamesEnq(String8 value);
  String8 counterNamesDeq();
  void counterNamesIs(U32 index, String8 value);
  String8 counterNamesDel(U32 index);
  String8 counterNamesDel(CounterNamesQueue::Iterator& iterator);
  void counterNamesDelAll();
  void counterNamesNotify(U32 index);

 private:
  CounterNamesQueue counterNames_;
  EVENT_MEMBER_LINK(CounterSource)

 public:
  Name fwkKey() const { return name(); }
};

class EVENT_API CounterSource::NotifieeConst : public Qor::Entity::NotifieeConst {
  EVENT_NOTIFIEE_COMMON(CounterSource)
  virtual void onCounterNamesMetadata();
  virtual void onCounterNames(U32 index);
  virtual void onCounterNamesqorImmediate();
  virtual void onCounterNames();
};
EVENT_NOTIFIEE(CounterSource)

// Writes the bounds as two U32, the first index first.
EVENT_API Qor::Ptr<Qor::NboAttrLog::Out> const& operator<<(
    Qor::Ptr<Qor::NboAttrLog::Out> const& out, CounterSource::CounterNamesMetadata const& metadata);

}  // namespace Event
