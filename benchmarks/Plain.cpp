/*
 * Implements the plain setters, maps and records that the library is compared with, and the one
 * counter that the library's notifiee and the plain listeners both raise.
 */
#include "Plain.h"

#include <cstring>

namespace bench {

unsigned long heard = 0;

void CountWatcher::onNotificationCount() { ++heard; }

namespace plain {

Listener::~Listener() = default;
void Listener::onValue() { ++heard; }

// value.listener must be set before the first change, as it is called without a null test.
void valueIs(Value& value, unsigned newValue) {
  if (value.value == newValue) return;
  value.value = newValue;
  value.listener->onValue();
}

void valueIsAll(Value& value, unsigned newValue) {
  if (value.value == newValue) return;
  value.value = newValue;
  for (unsigned i = 0; i < value.count; ++i) value.listeners[i]->onValue();
}

// A key already present keeps its Status, and the new one is destroyed.
void statusIs(StatusMap& map, std::string const& key) {
  map.emplace(key, std::make_unique<Status>(key));
}

// The map keeps ownership; the pointer lasts until its entry is erased, even across a rehash.
Status* status(StatusMap const& map, std::string const& key) {
  auto const found = map.find(key);
  return found == map.end() ? nullptr : found->second.get();
}

void configIs(ConfigMap& map, PlainConfig const& config) {
  map.emplace(config.handlerName, config);
}

std::size_t recordAppend(std::byte* buffer, std::size_t at, unsigned index, unsigned value,
                         bool marker) {
  Record const record{sizeof(Record), 3, 259, index, value, marker ? 1u : 0u};
  std::memcpy(buffer + at, &record, sizeof record);
  return at + sizeof record;
}

std::size_t recordsApply(std::byte const* bytes, std::size_t size, unsigned* values,
                         unsigned& markers, unsigned& markerValue) {
  std::size_t at = 0;
  // A partial record is left to the caller: of 60 bytes, two records are applied and 48 is
  // returned.
  for (; size - at >= sizeof(Record); at += sizeof(Record)) {
    Record record;
    std::memcpy(&record, bytes + at, sizeof record);
    values[record.index] = record.value;
    if (record.marker) {
      ++markers;
      markerValue = record.value;
    }
  }
  return at;
}

}  // namespace plain
}  // namespace bench
