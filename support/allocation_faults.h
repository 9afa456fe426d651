// Deliberate allocation failures for tests: every allocation the module makes asks here
// first. Disarmed (the normal state) it costs a relaxed increment of the allocation count
// and one relaxed load per allocation, and no allocation happens on the per-block path.
#pragma once
#include <cstdint>

// The next `afterCount` allocations succeed, the one after fails, then all succeed again.
// A negative count disarms.
void ArmAllocationFault(int32_t afterCount);
// True when the allocation being made must fail (and consumes the armed fault).
bool AllocationShouldFail();
// Number of allocations asked for since the counter was last reset (for tests that walk
// every allocation of an operation).
int32_t AllocationCount();
void ResetAllocationCount();
