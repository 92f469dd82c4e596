// Linked into the benchmarks of a sanitizer build (the `ci` preset) only: its figures are those of
// instrumented code, so the run says so in its context. Figures come from the `bench` preset.
#include <benchmark/benchmark.h>

namespace {

[[maybe_unused]] const bool noted = [] {
  benchmark::AddCustomContext("build", "AddressSanitizer and UBSan: not for figures, use the bench preset");
  return true;
}();

}  // namespace
