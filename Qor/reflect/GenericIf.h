// Generic interfaces: access to any object by attribute id or name.
//
// A generic interface wraps one object (an entity, a value object, a
// built-in value or an argument list) and answers attributeOp: an attribute
// id, an operation id, an optional key and an optional value, each itself a
// generic interface. A const interface refuses every modifying operation.
//
// An interface also reports the changes of what it wraps, through
// onAttribute, to the change handler a client attached. A client may have
// the reports deferred: the gate (qorOnAttribute) then notes the attribute and
// counts keyed changes, and deliverDeferred() replays them through
// handleNotification. The count stops at its maximum and never wraps, so no
// deferred change is lost: several of one collection come back as one report
// without a key.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Qor/core/Exception.h"
#include "Qor/core/Export.h"
#include "Qor/core/Notifiee.h"
#include "Qor/core/Ptr.h"
#include "Qor/core/String.h"

namespace Qor {

class Entity;
class QorType;

// One exception for each failure of a generic request.
#define QOR_GENERIC_EXCEPTION(Name)           \
  class QOR_API Name : public TypeException { \
   public:                                    \
    using TypeException::TypeException;       \
    ~Name() override;                         \
  };
#define QOR_GENERIC_EXCEPTIONS(EXCEPTION)                                           \
  EXCEPTION(ConstException)          /* a modifying request on a const interface */ \
  EXCEPTION(BadIndexAttrException)   /* a key where none is taken */                \
  EXCEPTION(ArgTypeException)        /* a missing value, or one of another type */  \
  EXCEPTION(OpNotSupportedException) /* an operation the attribute doesn't serve */ \
  EXCEPTION(UnknownArgException)     /* more arguments than are taken */            \
  EXCEPTION(UnknownAttrException)    /* an attribute the interface doesn't have */
QOR_GENERIC_EXCEPTIONS(QOR_GENERIC_EXCEPTION)
#undef QOR_GENERIC_EXCEPTION

// The record of an interface's activity: every report passes through it.
class QOR_API ActivitySm {
 public:
  void touch() noexcept { ++activity_; }
  std::uint64_t activity() const noexcept { return activity_; }

 private:
  std::uint64_t activity_ = 0;
};

// What a delivery of deferred changes carries.
struct ActivityConfig {
  std::uint32_t deliveries = 0;
};

class QOR_API GenericIf : public PtrInterface::NotifieeConst {
 public:
  struct AttributeOp {
    using OpId = std::uint32_t;
    AttributeId attributeId;
    OpId operationId;
  };
  // Operation ids. Those from firstModifying to lastModifying change what
  // they address.
  struct Op {
    static constexpr AttributeOp::OpId get = 0;
    static constexpr AttributeOp::OpId count = 1;
    static constexpr AttributeOp::OpId version = 2;
    static constexpr AttributeOp::OpId contains = 3;
    static constexpr AttributeOp::OpId set = 128;
    static constexpr AttributeOp::OpId del = 129;
    static constexpr AttributeOp::OpId enqueue = 130;
    static constexpr AttributeOp::OpId dequeue = 131;
    static constexpr AttributeOp::OpId firstModifying = 128;
    static constexpr AttributeOp::OpId lastModifying = 255;
  };
  static bool isModifying(AttributeOp::OpId op) noexcept {
    return op >= Op::firstModifying && op <= Op::lastModifying;
  }
  // The first test of every request: a const interface modifies nothing.
  void refuseIfConst(AttributeOp const& op) const {
    if (isModifying(op.operationId) && isConst())
      throwConstException("attempting to modify a const instance");
  }
  // The noted ids that stand for every attribute: replay what is pending, or
  // report every collection whether or not something is pending.
  static constexpr AttributeId allAttributes = AttributeId(-1);
  static constexpr AttributeId allAttributesForced = AttributeId(-2);

  class List;
  class List_;

  // A walk over a collection attribute. The interface that made it owns the
  // container iterator, which only attributeIterator_iterDel frees.
  struct AttributeIteratorConst {
    Ptr<GenericIf const> interface;
    AttributeId attributeId = 0;
    void* iterator = nullptr;
  };

  explicit GenericIf(bool isConst) noexcept : isConst_(isConst) {}
  ~GenericIf() override;

  bool isConst() const noexcept { return isConst_; }

  virtual Ptr<GenericIf> clone() = 0;
  Ptr<GenericIf const> clone() const { return const_cast<GenericIf*>(this)->clone(); }
  virtual QorType* type() const = 0;
  // The held value as the given type; other types are refused.
  virtual void* voidPtrIs(Ptr<QorType const> const& type) const;
  virtual AttributeId attributeId(String8 name) const;
  virtual Ptr<GenericIf> attributeOp(AttributeOp const& op, Ptr<GenericIf const> const& key,
                                     Ptr<GenericIf> const& value);
  virtual String8 strRep() const;
  virtual String8 attributeString(AttributeId id) const;
  virtual void qorDoZombieReactors(bool marked);

  // Iteration over a collection attribute; the defaults serve none.
  virtual AttributeIteratorConst attributeIteratorConst(AttributeId id) const;
  virtual AttributeIteratorConst attributeIteratorKeyConst(AttributeId id,
                                                           Ptr<GenericIf const> const& key) const;
  virtual Ptr<GenericIf> attributeIterator_iterObj(AttributeIteratorConst const& it);
  Ptr<GenericIf const> attributeIterator_iterObj(AttributeIteratorConst const& it) const {
    return const_cast<GenericIf*>(this)->attributeIterator_iterObj(it);
  }
  virtual Ptr<GenericIf> attributeIterator_iterInc(AttributeIteratorConst const& it) const;
  virtual Ptr<GenericIf const> attributeIterator_iterKey(AttributeIteratorConst const& it) const;
  virtual void* attributeIterator_iterClone(AttributeIteratorConst const& it) const;
  virtual bool attributeIterator_nonNull(AttributeIteratorConst const& it) const;
  virtual Ptr<GenericIf> attributeIterator_iterDel(AttributeIteratorConst const& it) const;

  // Reports of changes, to the change handler.
  virtual void onAttribute(AttributeId id);
  virtual void onAttribute(AttributeId id, Ptr<GenericIf const>& key);

  // The client's side.
  using ChangeHandler = std::function<void(AttributeId, Ptr<GenericIf const> const& key)>;
  void changeHandlerIs(ChangeHandler handler) { handler_ = std::move(handler); }
  bool deferred() const noexcept { return deferred_; }
  void deferredIs(bool deferred) noexcept { deferred_ = deferred; }
  // Ends the deferral and replays what was deferred.
  void deliverDeferred();

  // The gate: true when the change is taken for later delivery.
  bool qorOnAttribute(AttributeId id, unsigned char* pendingCount);
  ActivitySm* actsm() noexcept { return &activity_; }
  void redispatch(ActivitySm* sm) noexcept { sm->touch(); }
  AttributeId notedAttributeId() const noexcept { return noted_; }
  void notedAttributeIdIs(AttributeId id) noexcept { noted_ = id; }
  // Delivers what the gate took; the base reports a single noted attribute.
  virtual void handleNotification(ActivityConfig* config);
  // One report of a replay. A report that fails is written to standard
  // error, as a failing report of a change as it happens is, and the replay
  // goes on with the other deferred changes: none is lost to another's fault.
  template <class Report>
  void replayReport(AttributeId id, Report const& report) {
    try {
      report();
    } catch (...) {
      NotifieeConst::onNotificationException(id);
    }
  }

  // The failures of a request. Each raises and never returns.
  [[noreturn]] static void throwConstException(char const* text);
  [[noreturn]] static void throwBadIndexAttrException(char const* attribute);
  [[noreturn]] static void throwTypeException(char const* what);
  [[noreturn]] static void throwOpNotSupportedException(char const* attribute, AttributeOp::OpId op,
                                                        bool);
  [[noreturn]] static void throwUnknownArgException(char const* what);
  [[noreturn]] static void throwUnknownAttrException(char const* what);

 protected:
  // True when the caller's reference is the only one and the interface is as
  // it was handed out new: notification on, no flag, notifier, change
  // handler, deferral, noted attribute or activity. Its maker may then hand
  // it out again in place of a new one, as nobody could tell the two apart.
  bool unchangedSinceMade() const noexcept {
    return references() == 1 && hasNotificationActive() && !qorMarkedForDeletion() &&
           !isNondestructing() && !isRegisteredNotifiee() && !isWeakReference() && !notifier() &&
           !handler_ && activity_.activity() == 0 && noted_ == 0 && !deferred_;
  }
  // For an interface handed out again: the const flag of its new use.
  void isConstIs(bool isConst) noexcept { isConst_ = isConst; }

 private:
  ChangeHandler handler_;
  ActivitySm activity_;
  AttributeId noted_ = 0;
  bool isConst_;
  bool deferred_ = false;
};

// An argument list: entries in order, each an interface or null.
class QOR_API GenericIf::List {
 public:
  List() = default;
  List(std::initializer_list<Ptr<GenericIf>> entries) : entries_(entries) {}
  std::vector<Ptr<GenericIf>> const& entries() const noexcept { return entries_; }
  void entryIs(Ptr<GenericIf> entry) { entries_.push_back(std::move(entry)); }
  static QorType* _fwkType();

 private:
  std::vector<Ptr<GenericIf>> entries_;
};

class QOR_API GenericIf::List_ : public GenericIf {
 public:
  explicit List_(List list, bool isConst = false) : GenericIf(isConst), list_(std::move(list)) {}
  ~List_() override;
  static Ptr<List_> make(std::initializer_list<Ptr<GenericIf>> entries);
  List const& list() const noexcept { return list_; }

  Ptr<GenericIf> clone() override;
  QorType* type() const override;
  void* voidPtrIs(Ptr<QorType const> const& type) const override;
  String8 strRep() const override;

 private:
  List list_;
};

// The base of the interfaces of entities: they hold their entity as their
// notifier, and answer the attributes that every entity has.
class QOR_API GenericIfEntity : public GenericIf {
 public:
  using GenericIf::GenericIf;
  ~GenericIfEntity() override;

  Entity* entity() const noexcept;
  void* voidPtrIs(Ptr<QorType const> const& type) const override;
  AttributeId attributeId(String8 name) const override;
  Ptr<GenericIf> attributeOp(AttributeOp const& op, Ptr<GenericIf const> const& key,
                             Ptr<GenericIf> const& value) override;
  String8 strRep() const override;
  String8 attributeString(AttributeId id) const override;
};

// The base of the interfaces of counted objects that are not entities.
class QOR_API GenericIfPtrInterface : public GenericIf {
 public:
  using GenericIf::GenericIf;
  ~GenericIfPtrInterface() override;

  virtual PtrInterface* object() const = 0;
  AttributeId attributeId(String8 name) const override;
  Ptr<GenericIf> attributeOp(AttributeOp const& op, Ptr<GenericIf const> const& key,
                             Ptr<GenericIf> const& value) override;
  String8 strRep() const override;
};

}  // namespace Qor
