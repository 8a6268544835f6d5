// The baselines: plain code for each workload, written as one would without
// the library. Every writer and callee is defined in Plain.cpp, out of the
// benchmarks' sight, so that the compiler cannot inline it away; the
// library's notifiees used by the figures live there too, on equal terms.
#pragma once

#include <Event/Event.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "Workload.h"

namespace bench {

// How often a callee was called, so that its body does some work.
extern unsigned long heard;

// A notifiee of EventStatus that hears notificationCount.
class CountWatcher : public Event::EventStatus::Notifiee {
 public:
  void onNotificationCount() override;
};

namespace plain {

// A listener of a plain value: one virtual call per change.
class Listener {
 public:
  virtual ~Listener();
  virtual void onValue();
};

// A U32 and its listeners.
struct Value {
  unsigned value = 0;
  Listener* listener = nullptr;
  Listener* listeners[8] = {};
  unsigned count = 0;
};
// Compare, store and call the one listener.
void valueIs(Value& value, unsigned newValue);
// Compare, store and call each of the listeners in a loop.
void valueIsAll(Value& value, unsigned newValue);

// A handler's status as a plain heap object, keyed by its name.
struct Status {
  explicit Status(std::string name) : handlerName(std::move(name)) {}
  std::string handlerName;
  unsigned notificationCount = 0;
  double lastNotificationTime = 0;
  bool asynchronous = false;
  double delay = 0;
  unsigned actionCount = 0;
  double lastActionTime = 0;
  unsigned detectionCount = 0;
  double lastDetectionTime = 0;
  bool reacting = false;
  bool pastTimeout = false;
};
using StatusMap = std::unordered_map<std::string, std::unique_ptr<Status>>;
void statusIs(StatusMap& map, std::string const& key);
Status* status(StatusMap const& map, std::string const& key);

using ConfigMap = std::unordered_map<std::string, PlainConfig>;
void configIs(ConfigMap& map, PlainConfig const& config);

// A change as a 24-byte record: its size, an entity, an attribute, a member
// index, the value and a marker flag. A marker asks the peer to answer.
struct Record {
  std::uint32_t size;
  std::uint32_t entity;
  std::uint32_t attribute;
  std::uint32_t index;
  std::uint32_t value;
  std::uint32_t marker;
};
static_assert(sizeof(Record) == 24);
// Writes a record at buffer + at; gives the offset after it.
std::size_t recordAppend(std::byte* buffer, std::size_t at, unsigned index, unsigned value,
                         bool marker);
// Applies the whole records of bytes to values; gives the bytes taken. The
// number of markers and the last one's value go to the last two arguments.
std::size_t recordsApply(std::byte const* bytes, std::size_t size, unsigned* values,
                         unsigned& markers, unsigned& markerValue);

}  // namespace plain
}  // namespace bench
