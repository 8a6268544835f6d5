// The introspection reactor: the receiver of a library's schema.
//
// A library describes its types and their attributes to the global reactor
// when the reactor is ready for it. The reactor is ready from the start; a
// program can hold it unready (before it loads a library, say) and the
// library then registers nothing. The reactor keeps what it is told, in
// order, so that the schema can be read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Qor/core/Export.h"
#include "Qor/core/Ptr.h"
#include "Qor/core/String.h"
#include "Qor/reflect/Attr.h"
#include "Qor/reflect/Type.h"

namespace Qor {

class QOR_API IntrospectionReactor : public PtrInterface {
 public:
  // One thing that the reactor was told, in order.
  struct Event {
    enum class Kind { nameSpace, type, attr, attrContextExit, scopeExit } kind;
    std::string name;  // the name space, type or attribute
  };

  static Ptr<IntrospectionReactor> global();

  // Whether a registration is accepted now; each question is counted.
  bool ready() const noexcept {
    ++readinessQueries_;
    return ready_;
  }
  void readyIs(bool ready) noexcept { ready_ = ready; }
  std::uint32_t readinessQueries() const noexcept { return readinessQueries_; }

  void handleNameSpace(char const* name);
  void handleType(Ptr<QorType const> const& type, Ptr<QorType const> const& base);
  // Makes the descriptor, files it with its owner and reports it.
  Ptr<QorAttr> defNoninstantiatingAttr(Ptr<QorType> const& owner, Name name,
                                       Ptr<QorType> const& valueType, Ptr<QorType> const& keyType,
                                       QorAttr::AttrFlags const& flags,
                                       QorAttr::QorAttrIntrospectionFlags introspectionFlags,
                                       AttributeId id);
  void handleAttr(Ptr<QorAttr> const& attr);
  void handleAttrContextExit();
  void handleScopeExit();

  std::vector<Event> const& events() const noexcept { return events_; }
  std::vector<std::string> const& nameSpaces() const noexcept { return nameSpaces_; }
  // The types registered, in order.
  std::vector<QorType const*> const& types() const noexcept { return types_; }

 private:
  IntrospectionReactor() = default;

  bool ready_ = true;
  mutable std::uint32_t readinessQueries_ = 0;
  std::vector<Event> events_;
  std::vector<std::string> nameSpaces_;
  std::vector<QorType const*> types_;
  int openScopes_ = 0;
};

// Takes the address of a member-function pointer so that the function is
// kept; nothing else.
QOR_API void forcePointerAccessH(void const* memberFunctionPointer);

}  // namespace Qor
