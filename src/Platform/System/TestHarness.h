// "Running under the unit-test harness": set once by the test runner's main
// before anything else runs; start-up skips analytics and keychain work then.
#pragma once

namespace TestHarness {
bool isRunningUnderTests();
void markRunningUnderTests();
} // namespace TestHarness
