#pragma once
// The focus conversion of the device driver with the configuration the
// program carries, made when it is first asked: the XML parser starts and the
// document is read only then, so an update that never asks a configuration
// query never starts them. The parser then runs for as long as the
// conversion (and its copies) live.

#include <functional>

namespace solvane::config {

// Ratio in percent to focus position in percent (FocusPositionForRatio);
// 0 when the carried document cannot be read.
std::function<float(float ratioPercent)> EmbeddedFocusConversion();

}  // namespace solvane::config
