// The number-reading rule on any text, and the rounding of any double.
#include <cmath>
#include <cstring>

#include "fuzz_input.h"
#include "system/system_services.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace verdax;
  const std::string_view text = fuzz::AsText(data, size);
  const double value = ReadNumber(text);
  (void)RoundToInt16(value);
  (void)RoundToInt32(value);
  (void)ReadInt16(text);
  (void)ReadInt32(text);
  if (size >= sizeof(double)) {
    double raw = 0;  // any bit pattern: infinities, NaNs, denormals
    std::memcpy(&raw, data, sizeof raw);
    const int16_t small = RoundToInt16(raw);
    const int32_t wide = RoundToInt32(raw);
    if (std::isfinite(raw) && std::fabs(raw) < 32000) fuzz::Require(std::fabs(small - raw) <= 0.5);
    if (std::isfinite(raw) && std::fabs(raw) < 2.0e9) fuzz::Require(std::fabs(wide - raw) <= 0.5);
  }
  (void)ReportNumber(ReadInt32(text));
  return 0;
}
