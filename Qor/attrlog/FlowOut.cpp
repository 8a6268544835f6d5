#include "Qor/attrlog/FlowOut.h"

#include "Qor/attrlog/Out.h"
#include "Qor/attrlog/StreamAdapter.h"

namespace Qor::NboAttrLog {

FlowOut::FlowOut(Ptr<Out> const& out, Ptr<StreamAdapter> const& adapter, ConnectDesc const& desc,
                 bool flag, AttributeId startId)
    : out_(out), adapter_(adapter.ptr()), desc_(desc), flag_(flag), startId_(startId) {}

FlowOut::~FlowOut() = default;

void FlowOut::bookmarkIs(Bookmark bookmark) {
  if (hasBookmark() && !std::holds_alternative<std::monostate>(bookmark))
    throwInternalException("!rsc->bookmark()");
  bookmark_ = std::move(bookmark);
}

void FlowOut::valueIterIs(std::optional<String8::IteratorConst> value) {
  valueIterIs(std::move(value), attrId_);
}

void FlowOut::valueIterIs(std::optional<String8::IteratorConst> value, AttributeId owner) {
  if (value && valueIter_) throwInternalException("!rsc->valueIter()");
  valueIter_ = std::move(value);
  valueAttr_ = valueIter_ ? owner : 0;
}

void FlowOut::valueIterKeyIs(std::optional<std::uint32_t> key) {
  if (key && valueIterKey_) throwInternalException("!rsc->valueIterKey()");
  valueIterKey_ = key;
}

bool FlowOut::hasDirtyAttributes() const { return !pendingAborts_.empty() || valueIter_; }

FlowIn::~FlowIn() = default;

void FlowIn::idxIs(std::optional<std::uint32_t> index) {
  if (index && idx_) throwInternalException("!rsc->idx()");
  idx_ = index;
}

String8::Iterator& flowInIterator(FlowIn* flowIn, AttributeId aid) {
  if (!flowIn->partial()) {
    flowIn->partial().emplace();
    flowIn->aidIs(aid);
  }
  return *flowIn->partial();
}

void flowInIteratorIs(FlowIn* flowIn, AttributeId aid, String8::Iterator const& value) {
  if (flowIn->partial()) throwInternalException("!rsc->valueIter()");
  flowIn->partial() = value;
  flowIn->aidIs(aid);
}

}  // namespace Qor::NboAttrLog
