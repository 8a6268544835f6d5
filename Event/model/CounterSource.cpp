// The counter-name queue of a counter source, with its notifications.
#include "Event/model/CounterSource.h"

namespace Event {

namespace {
constexpr auto onCounterNamesAt = static_cast<void (CounterSource::NotifieeConst::*)(U32)>(
    &CounterSource::NotifieeConst::onCounterNames);
}  // namespace

CounterSource::CounterSource(Name name) : Entity(std::move(name)) {}

// The queue then releases its records, telling nobody.
CounterSource::~CounterSource() { notifieeListDelAll(); }

CounterSource::QorCounterNames::~QorCounterNames() = default;

String8 CounterSource::counterNames(U32 index) const {
  QorCounterNames const* const record = counterNames_.find(index);
  return record ? record->value() : String8();
}

void CounterSource::counterNamesMetadataIs(CounterNamesMetadata const& metadata) {
  counterNames_.indicesIs(metadata.firstIndex, metadata.nextIndex);
  notify(counterNamesMetadataId, &NotifieeConst::onCounterNamesMetadata);
}

Qor::Ptr<CounterSource::QorCounterNames> CounterSource::newCounterNames(U32 index, String8 value) {
  auto record = Qor::makePtr<QorCounterNames>(index, std::move(value));
  counterNames_.doMemberIs(index, record.ptr(), false);
  return record;
}

void CounterSource::counterNamesEnq(String8 value) {
  counterNames_.normaliseNextIndex();
  U32 const index = counterNames_.nextIndex();
  newCounterNames(index, std::move(value));
  counterNamesNotify(index);
}

String8 CounterSource::counterNamesDeq() {
  Qor::Ptr<QorCounterNames> const removed = counterNames_.memberDelFirst();
  if (!removed) return {};
  // The record's own index: the first index may have been set apart from it.
  counterNamesNotify(removed->qor_index());
  return removed->value();
}

void CounterSource::counterNamesIs(U32 index, String8 value) {
  QorCounterNames* const record = counterNames_.find(index);
  if (!record) {
    newCounterNames(index, std::move(value));
  } else {
    if (counterNames_.count() > index && record->value() == value) return;
    record->valueIs(std::move(value));
  }
  counterNamesNotify(index);
}

String8 CounterSource::counterNamesDel(U32 index) {
  Qor::Ptr<QorCounterNames> const removed = counterNames_._memberDel(index);
  if (!removed) return {};
  counterNamesNotify(index);
  return removed->value();
}

String8 CounterSource::counterNamesDel(CounterNamesQueue::Iterator& iterator) {
  QorCounterNames const* const record = iterator.ptr();
  return record ? counterNamesDel(record->qor_index()) : String8();
}

// Removes, in chain order, the records held when it begins and then those
// appended while it removed them; what a notifiee puts back where the walk
// has been, or appends during that second walk, stays. It ends whatever the
// notifiees do, as the maps' delete-all does for a member put back under its
// key.
void CounterSource::counterNamesDelAll() {
  Qor::Ptr<CounterSource> const keep(this);  // a callback may drop the last other reference
  if (counterNames_.empty()) return;
  // Each walk takes the records whose indices run from `from` up to the next
  // index as it was when the walk began, counted round the ring.
  auto const removeUpTo = [this](U32 from) {
    U32 const to = counterNames_.normalisedNextIndex();
    for (CounterNamesQueue::Iterator it(&counterNames_); it; it.advance())
      if (U32(it->qor_index() - from) < U32(to - from)) counterNamesDel(it);
    return to;
  };
  removeUpTo(removeUpTo(counterNames_.first()->qor_index()));
}

void CounterSource::counterNamesNotify(U32 index) {
  notify(counterNamesId, onCounterNamesAt, index);
}

void CounterSource::NotifieeConst::onCounterNamesMetadata() {}
void CounterSource::NotifieeConst::onCounterNames(U32) {}
void CounterSource::NotifieeConst::onCounterNamesqorImmediate() {}
void CounterSource::NotifieeConst::onCounterNames() {}

}  // namespace Event
