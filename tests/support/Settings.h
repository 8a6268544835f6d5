// A member's scalars as text, spelled from the model file's rows, for tests
// and tools that compare a copy with its source.
#pragma once

#include <Event/Event.h>

#include <ostream>

namespace eventtest {

// " name=value" for each scalar of the class, in id order.
#define EVENT_TEST_SETTING(C, id, name, Cap, Type) out << ' ' << #name << '=' << member.name();
inline void settingsOf(std::ostream& out, Event::EventConfig const& member) {
  EVENT_SCALARS_EventConfig(EVENT_TEST_SETTING)
}
inline void settingsOf(std::ostream& out, Event::EventStatus const& member) {
  EVENT_SCALARS_EventStatus(EVENT_TEST_SETTING)
}
#undef EVENT_TEST_SETTING

}  // namespace eventtest
