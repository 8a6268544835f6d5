/*
 * Supplies the fallback answers of a generic interface, the deferral of its change reports, and
 * the interfaces of argument lists, entities and other counted objects. The entity and
 * counted-object classes try their own attributes first and pass the rest to GenericIf, which
 * raises. While deferral is on, the gate folds changed attribute ids into one noted id, and
 * deliverDeferred hands that id to handleNotification for the replay.
 */
#include "Qor/reflect/GenericIf.h"

#include "Qor/core/Entity.h"
#include "Qor/reflect/Builtin.h"
#include "Qor/reflect/Type.h"

namespace Qor {

#define QOR_GENERIC_EXCEPTION(Name) Name::~Name() = default;
QOR_GENERIC_EXCEPTIONS(QOR_GENERIC_EXCEPTION)
#undef QOR_GENERIC_EXCEPTION

namespace {
constexpr unsigned char pendingCountMax = 255;
}  // namespace

GenericIf::~GenericIf() = default;

void* GenericIf::voidPtrIs(Ptr<QorType const> const&) const {
  throwTypeException(type()->name().c_str());
}

AttributeId GenericIf::attributeId(String8 name) const { throwUnknownAttrException(name.c_str()); }

// Derived classes come here with ids they don't serve. For id 7 on a type T the message reads
// "unknown attribute of T: attribute 7", as throwUnknownAttrException adds the first words.
Ptr<GenericIf> GenericIf::attributeOp(AttributeOp const& op, Ptr<GenericIf const> const&,
                                      Ptr<GenericIf> const&) {
  throwUnknownAttrException(
      format("%s: attribute %u", type()->name().c_str(), op.attributeId).c_str());
}

String8 GenericIf::strRep() const { return type()->name(); }

String8 GenericIf::attributeString(AttributeId) const { return {}; }

void GenericIf::qorDoZombieReactors(bool marked) {
  if (marked != qorMarkedForDeletion()) qorMarkedForDeletionIs(marked);
}

namespace {
// Being noreturn lets the iterator defaults below end without a return statement, whatever their
// result type.
[[noreturn]] void noIteration(GenericIf const& self, AttributeId id) {
  throw OpNotSupportedException(
      format("%s: attribute %u has no iterator", self.type()->name().c_str(), id));
}
}  // namespace

GenericIf::AttributeIteratorConst GenericIf::attributeIteratorConst(AttributeId id) const {
  noIteration(*this, id);
}
GenericIf::AttributeIteratorConst GenericIf::attributeIteratorKeyConst(
    AttributeId id, Ptr<GenericIf const> const&) const {
  noIteration(*this, id);
}
Ptr<GenericIf> GenericIf::attributeIterator_iterObj(AttributeIteratorConst const& it) {
  noIteration(*this, it.attributeId);
}
Ptr<GenericIf> GenericIf::attributeIterator_iterInc(AttributeIteratorConst const& it) const {
  noIteration(*this, it.attributeId);
}
Ptr<GenericIf const> GenericIf::attributeIterator_iterKey(AttributeIteratorConst const& it) const {
  noIteration(*this, it.attributeId);
}
void* GenericIf::attributeIterator_iterClone(AttributeIteratorConst const& it) const {
  noIteration(*this, it.attributeId);
}
bool GenericIf::attributeIterator_nonNull(AttributeIteratorConst const& it) const {
  noIteration(*this, it.attributeId);
}
Ptr<GenericIf> GenericIf::attributeIterator_iterDel(AttributeIteratorConst const& it) const {
  noIteration(*this, it.attributeId);
}

void GenericIf::onAttribute(AttributeId id) {
  if (handler_) handler_(id, nullptr);
}

void GenericIf::onAttribute(AttributeId id, Ptr<GenericIf const>& key) {
  if (handler_) handler_(id, key);
}

// The note has room for one id: changes of 3 and 3 leave 3, and a following 5 turns it into
// allAttributes, which no later ordinary id undoes.
bool GenericIf::qorOnAttribute(AttributeId id, unsigned char* pendingCount) {
  if (!deferred_) return false;
  if (noted_ == 0)
    noted_ = id;
  else if (noted_ != id)
    noted_ = allAttributes;
  // One more step from 255 would wrap an unsigned char to 0, as if nothing were pending. The
  // pointer may be null, and then nothing is counted.
  if (pendingCount && *pendingCount < pendingCountMax) ++*pendingCount;
  return true;
}

void GenericIf::deliverDeferred() {
  // Deferral ends before the replay, so the gate answers false for a change that the handler makes
  // during it.
  deferred_ = false;
  if (noted_ == 0) return;
  ActivityConfig config{1};
  handleNotification(&config);
}

void GenericIf::handleNotification(ActivityConfig*) {
  // Clearing the note before the report lets anything noted during it start from 0. The two
  // all-attributes ids are cleared here without a report, so an override that expands them has to
  // read the noted id before calling this.
  AttributeId const id = std::exchange(noted_, 0);
  if (id != 0 && id != allAttributes && id != allAttributesForced) {
    // Touched first, so the activity is recorded even if the handler throws. From then on
    // unchangedSinceMade is false.
    actsm()->touch();
    replayReport(id, [&] { onAttribute(id); });
  }
}

void GenericIf::throwConstException(char const* text) { throw ConstException(text); }
void GenericIf::throwBadIndexAttrException(char const* attribute) {
  throw BadIndexAttrException(format("no key is taken by %s", attribute));
}
void GenericIf::throwTypeException(char const* what) { throw ArgTypeException(what); }
void GenericIf::throwOpNotSupportedException(char const* attribute, AttributeOp::OpId op, bool) {
  throw OpNotSupportedException(format("%s does not support operation %u", attribute, op));
}
void GenericIf::throwUnknownArgException(char const* what) {
  throw UnknownArgException(format("too many arguments for %s", what));
}
void GenericIf::throwUnknownAttrException(char const* what) {
  throw UnknownAttrException(format("unknown attribute of %s", what));
}

// ---------------------------------------------------------------- argument lists

QorType* GenericIf::List::_fwkType() {
  static QorType* const type = [] {
    auto* made = new QorType("Qor::GenericIf::List", nullptr, nullptr, 0);
    made->isNondestructingIs(true);
    return made;
  }();
  return type;
}

GenericIf::List_::~List_() = default;

Ptr<GenericIf::List_> GenericIf::List_::make(std::initializer_list<Ptr<GenericIf>> entries) {
  auto made = makePtr<List_>(List(entries));
  made->hasNotificationActiveIs(true);
  return made;
}

Ptr<GenericIf> GenericIf::List_::clone() {
  // The list is copied but its entries are not: both lists refer to the same interfaces.
  auto made = makePtr<List_>(list_, isConst());
  made->hasNotificationActiveIs(true);
  return made;
}

QorType* GenericIf::List_::type() const { return List::_fwkType(); }

void* GenericIf::List_::voidPtrIs(Ptr<QorType const> const& asked) const {
  if (asked.ptr() != List::_fwkType()) throwTypeException("Qor::GenericIf::List_");
  return const_cast<List*>(&list_);
}

String8 GenericIf::List_::strRep() const {
  std::string out = "(";
  for (Ptr<GenericIf> const& entry : list_.entries()) {
    // Text longer than the opening bracket means that an entry came before. The entries 3 and null
    // give "(3, null)".
    if (out.size() > 1) out += ", ";
    out += entry ? entry->strRep().str() : "null";
  }
  out += ')';
  return String8(out);
}

// ---------------------------------------------------------------- entities

GenericIfEntity::~GenericIfEntity() = default;

Entity* GenericIfEntity::entity() const noexcept { return notifier(); }

void* GenericIfEntity::voidPtrIs(Ptr<QorType const> const& asked) const {
  // Types are compared by the identity of their type objects, so a type derived from Entity is
  // refused here and its own interface has to answer for it. With no entity attached the answer is
  // null, not an exception.
  if (asked.ptr() == Entity::_fwkType() || asked.ptr() == PtrInterface::_fwkType()) return entity();
  return GenericIf::voidPtrIs(asked);
}

AttributeId GenericIfEntity::attributeId(String8 name) const {
  if (Ptr<QorAttr> const found = Entity::_fwkType()->attr(name)) return found->id();
  return GenericIf::attributeId(std::move(name));
}

Ptr<GenericIf> GenericIfEntity::attributeOp(AttributeOp const& op, Ptr<GenericIf const> const& key,
                                            Ptr<GenericIf> const& value) {
  refuseIfConst(op);
  Entity* const e = entity();
  // The qualified call skips overrides, so only ids of Entity's own attributes pass. Other ids are
  // refused as unknown even when no entity is attached, because the null test comes later.
  String8 const attr = GenericIfEntity::attributeString(op.attributeId);
  if (attr.empty()) return GenericIf::attributeOp(op, key, value);
  if (!e) throwTypeException(type()->name().c_str());
  if (key) throwBadIndexAttrException(attr.c_str());
  switch (op.attributeId) {
    case Entity::nameId:
      if (op.operationId == Op::get) return valueIf(e->name(), isConst());
      break;
    case Entity::isNondestructingId:
      if (op.operationId == Op::get) return valueIf(e->isNondestructing(), isConst());
      if (op.operationId == Op::set) {
        if (!value) throwTypeException(attr.c_str());
        e->isNondestructingIs(valueOf<bool>(*value));
        return nullptr;
      }
      break;
    case Entity::qorHasAttrLogInterfaceId:
      if (op.operationId == Op::get) return valueIf(e->qorHasAttrLogInterface(), isConst());
      break;
    default:
      break;
  }
  // Reached by a known attribute with an operation it doesn't serve, such as set on the name. On a
  // const interface that set has already failed in refuseIfConst.
  throwOpNotSupportedException(attr.c_str(), op.operationId, false);
}

String8 GenericIfEntity::strRep() const {
  Entity const* const e = entity();
  return e ? e->fullName() : String8("null");
}

String8 GenericIfEntity::attributeString(AttributeId id) const {
  // attributeOp takes an empty result to mean that Entity has no such attribute.
  for (Ptr<QorAttr> const& attr : Entity::_fwkType()->attributeQ())
    if (attr->id() == id) return attr->name();
  return {};
}

// ---------------------------------------------------------------- other counted objects

GenericIfPtrInterface::~GenericIfPtrInterface() = default;

AttributeId GenericIfPtrInterface::attributeId(String8 name) const {
  if (Ptr<QorAttr> const found = PtrInterface::_fwkType()->attr(name)) return found->id();
  return GenericIf::attributeId(std::move(name));
}

Ptr<GenericIf> GenericIfPtrInterface::attributeOp(AttributeOp const& op,
                                                  Ptr<GenericIf const> const& key,
                                                  Ptr<GenericIf> const& value) {
  refuseIfConst(op);
  PtrInterface* const o = object();
  // The id that attributeId finds under PtrInterface's type has to equal
  // Entity::isNondestructingId, or a lookup by name would yield an id that is refused here.
  if (op.attributeId != Entity::isNondestructingId) return GenericIf::attributeOp(op, key, value);
  if (!o) throwTypeException(type()->name().c_str());
  if (key) throwBadIndexAttrException("isNondestructing");
  if (op.operationId == Op::get) return valueIf(o->isNondestructing(), isConst());
  // Set ends here too, unlike on an entity's interface: the flag can be read but not changed.
  throwOpNotSupportedException("isNondestructing", op.operationId, false);
}

String8 GenericIfPtrInterface::strRep() const {
  return format("%s@%p", type()->name().c_str(), static_cast<void const*>(object()));
}

}  // namespace Qor
