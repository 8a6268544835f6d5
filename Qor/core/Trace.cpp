/*
 * Keeps one process-wide table of facilities by name and writes trace records to as many as two
 * streams. A handle looks its facility up once and keeps the pointer, while traceHelper() relies
 * on the caller's enabled flag and doesn't ask the facility. Both stream pointers are borrowed, so
 * a stream must outlive its use here.
 */
#include "Qor/core/Trace.h"

#include <cstdlib>
#include <iostream>
#include <map>
#include <string>

namespace Qor {

std::ostream* coverageStream_ = nullptr;

namespace {
std::ostream* traceOutput = nullptr;

// Never destroyed: facilities are reached from static destructors too.
std::map<std::string, TraceFacility*, std::less<>>& facilities() {
  static auto* all = new std::map<std::string, TraceFacility*, std::less<>>;
  return *all;
}

bool namedInEnvironment(std::string_view name) {
  char const* const list = std::getenv("QOR_TRACE");
  if (!list) return false;
  std::string_view rest(list);
  // With "a,bc" the first pass compares "a", then drops two characters and compares "bc". Names
  // must match exactly, spaces included.
  while (!rest.empty()) {
    std::size_t const comma = rest.find(',');
    if (rest.substr(0, comma) == name) return true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}

void writeRecord(std::ostream& out, TraceFacility const* facility, String8 const& peer,
                 std::ostringstream const& text, int level, char const* file, int line,
                 char const* function) {
  out << (facility ? facility->name().view() : std::string_view("?")) << '/' << level << ' ' << file
      << ':' << line << ' ' << function << " [" << peer << "] " << text.str() << '\n';
}
}  // namespace

TraceFacility* TraceFacility::facility(String8 const& name) {
  auto& all = facilities();
  // The transparent std::less<> lets a string_view be looked up without making a std::string.
  auto const found = all.find(name.view());
  if (found != all.end()) return found->second;
  auto* made = new TraceFacility(name);
  all.emplace(name.str(), made);
  return made;
}

void TraceFacility::levelEnabledIs(int level, bool on) noexcept {
  // Shifting a 32-bit value by a negative count or by 32 and more is undefined, so levels outside
  // 0 to 31 are ignored.
  if (level < 0 || level > maxLevel) return;
  std::uint32_t const bit = 1u << level;
  levels_ = on ? levels_ | bit : levels_ & ~bit;
}

TraceHandle::TraceHandle(String8 name, bool fromEnvironment)
    : facility_(TraceFacility::facility(name)) {
  // Checked for each handle made with the flag, so a later handle can switch a disabled facility
  // on again.
  if (fromEnvironment && namedInEnvironment(name.view())) {
    facility_->enabledIs(true);
    for (int level = 0; level <= TraceFacility::maxLevel; ++level)
      facility_->levelEnabledIs(level, true);
  }
}

// Null brings back standard error.
void traceOutputIs(std::ostream* out) { traceOutput = out; }

void traceHelper(TraceFacility* facility, String8 const& peer, std::ostringstream const& text,
                 int level, bool enabled, char const* file, int line, char const* function) {
  // The two tests are independent: an enabled record is written twice when a coverage stream is
  // set.
  if (enabled)
    writeRecord(traceOutput ? *traceOutput : std::cerr, facility, peer, text, level, file, line,
                function);
  if (coverageStream_)
    writeRecord(*coverageStream_, facility, peer, text, level, file, line, function);
}

}  // namespace Qor
