/*
 * Answers lookups from the process environment through getenv, copying the value out; an unset
 * variable gives nullopt, one set to nothing an empty string.
 */
#include <cstdlib>

#include "platform/host_factories.h"

namespace verdax {

namespace {

class HostEnvironment : public Environment {
 protected:
  std::optional<std::string> Lookup(std::string_view name) const override {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }
};

}  // namespace

std::unique_ptr<Environment> MakeHostEnvironment() { return std::make_unique<HostEnvironment>(); }

}  // namespace verdax
