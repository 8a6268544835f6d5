// Trace facilities and the coverage stream.
//
// A facility is named, lives until the process ends and is off until someone
// enables it and its levels. A record goes to the trace output when its
// facility is on for its level, and to the coverage stream whenever one is
// set, so that tests can see every trace point that was reached.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <sstream>

#include "Qor/core/Export.h"
#include "Qor/core/String.h"

namespace Qor {

class QOR_API TraceFacility {
 public:
  static constexpr int maxLevel = 31;

  // The facility of that name, made on first use.
  static TraceFacility* facility(String8 const& name);

  String8 const& name() const noexcept { return name_; }
  bool enabled() const noexcept { return enabled_; }
  void enabledIs(bool enabled) noexcept { enabled_ = enabled; }
  bool levelEnabled(int level) const noexcept {
    return level >= 0 && level <= maxLevel && (levels_ >> level) & 1u;
  }
  void levelEnabledIs(int level, bool on) noexcept;

 private:
  explicit TraceFacility(String8 name) : name_(std::move(name)) {}
  String8 name_;
  bool enabled_ = false;
  std::uint32_t levels_ = 0;
};

// A user's hold on a facility. The flag says whether the facility is to be
// switched on from the environment (QOR_TRACE=name,name...) when first made.
class QOR_API TraceHandle {
 public:
  TraceHandle(String8 name, bool fromEnvironment);
  TraceFacility* facility() const noexcept { return facility_; }

 private:
  TraceFacility* facility_;
};

// Set to see every record, whatever the facilities' state.
QOR_API extern std::ostream* coverageStream_;
// Where records of enabled facilities go; standard error unless set.
QOR_API void traceOutputIs(std::ostream* out);

QOR_API void traceHelper(TraceFacility* facility, String8 const& peer,
                         std::ostringstream const& text, int level, bool enabled, char const* file,
                         int line, char const* function);

}  // namespace Qor
