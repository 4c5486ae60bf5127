// Holder of a start-up step's result, for the static start-up objects.
#pragma once

namespace mv::details {
namespace {

// init_priority takes objects of class type only.
struct startup_flag {
  explicit startup_flag(bool result) : value(result) {}
  bool value;
};

}  // namespace
}  // namespace mv::details
