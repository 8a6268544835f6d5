#include "Event/schema/Arguments.h"

namespace Event::schema {

namespace {
// What a refused list is named by: the layer's class of argument lists.
constexpr char const* listClassName = "Qor::GenericIf::List_";
}  // namespace

void* argumentValue(GenericIf const* argument, char const* name, Qor::QorType* type,
                    bool nullAllowed) {
  if (!argument) {
    if (nullAllowed) return nullptr;
    GenericIf::throwTypeException(name);
  }
  void* const held = argument->voidPtrIs(Qor::Ptr<Qor::QorType const>(type));
  // Only an interface on no object answers null; a value is never missing.
  if (!held && !nullAllowed) GenericIf::throwTypeException(name);
  return held;
}

ArgumentList::ArgumentList(GenericIf const* list) {
  auto const* const typed = dynamic_cast<GenericIf::List_ const*>(list);
  if (!typed) GenericIf::throwTypeException(listClassName);
  auto const* const held = static_cast<GenericIf::List const*>(
      typed->voidPtrIs(Qor::Ptr<Qor::QorType const>(GenericIf::List::_fwkType())));
  entries_ = held->entries();
}

void* ArgumentList::next(char const* name, Qor::QorType* type, bool nullAllowed) {
  if (position_ == entries_.size()) GenericIf::throwTypeException(name);
  return argumentValue(entries_[position_++].ptr(), name, type, nullAllowed);
}

void ArgumentList::end(char const* owner) const {
  if (position_ < entries_.size()) GenericIf::throwUnknownArgException(owner);
}

}  // namespace Event::schema
