// Works on a Status by attribute name through its generic interface, and
// hears each change that it makes.
#include <Event/Event.h>

#include <iostream>

int main() {
  auto status = Qor::QorType::genericIf(Event::statusFactory("status").ptr(), false);
  status->changeHandlerIs([](Qor::AttributeId id, Qor::Ptr<Qor::GenericIf const> const& key) {
    std::cout << "attribute " << id << (key ? " " + key->strRep().str() : "") << '\n';
  });
  auto args = Qor::GenericIf::List_::make({Qor::valueIf(Qor::String8("on-boot"))});
  auto handler =
      status->attributeOp({status->attributeId("event"), Qor::GenericIf::Op::set}, nullptr, args);

  auto count = handler->attributeOp({handler->attributeId("actionCount"), Qor::GenericIf::Op::get},
                                    nullptr, nullptr);
  std::cout << "on-boot has run " << Qor::valueOf<unsigned int>(*count) << " times\n";
  return 0;
}
