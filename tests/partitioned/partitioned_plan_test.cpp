// The partition plans: every class can finish its block in time, sizes grow by at most the
// allowed multiple up to the largest size, the classes hold the whole response, and the
// work per sample grows far slower than the response.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/partitioned_plan.h"

namespace {

struct PlanCase {
  const char* name;
  int32_t latency;
  int64_t taps;
  int32_t growth;
};

class PartitionPlans : public testing::TestWithParam<PlanCase> {};

TEST_P(PartitionPlans, KeepTheTimingRuleAndHoldTheResponse) {
  const PlanCase& c = GetParam();
  PartitionLimits limits;
  limits.growth = c.growth;
  const PartitionPlan plan = PlanPartitions(c.latency, c.taps, limits);
  ASSERT_GT(plan.classCount, 0);
  EXPECT_EQ(plan.latency, c.latency);
  EXPECT_EQ(plan.classes[0].size, c.latency);
  EXPECT_EQ(plan.classes[0].offset, 0);
  const int64_t largest = std::min<int64_t>(int64_t(c.latency) * limits.largestRatio, limits.largestSize);
  int64_t offset = 0;
  for (int32_t k = 0; k < plan.classCount; ++k) {
    const PartitionClass& p = plan.classes[k];
    EXPECT_EQ(p.offset, offset) << k;
    EXPECT_GE(p.offset, 2 * int64_t(p.size) - 2 * c.latency) << k;
    EXPECT_GE(p.count, 1);
    EXPECT_LE(p.size, std::max<int64_t>(largest, c.latency));
    if (k > 0) {
      EXPECT_GT(p.size, plan.classes[k - 1].size);
      EXPECT_LE(p.size, int64_t(plan.classes[k - 1].size) * c.growth);
    }
    offset += int64_t(p.count) * p.size;
  }
  EXPECT_EQ(plan.capacity, offset);
  EXPECT_GE(plan.capacity, c.taps);
  // No class is wasted: the response reaches into the last one.
  EXPECT_LT(plan.classes[plan.classCount - 1].offset, c.taps);
}

const PlanCase kPlanCases[] = {
    {"tiny", 64, 10, 4},       {"cabinet", 64, 4800, 4},   {"room", 128, 48000, 4},
    {"hall", 64, 480000, 4},   {"doubling", 64, 480000, 2}, {"octuple", 256, 480000, 8},
    {"largest", 1024, int64_t(1) << 24, 4},                  {"smallest_latency", 16, 100000, 4},
};

INSTANTIATE_TEST_SUITE_P(Cases, PartitionPlans, testing::ValuesIn(kPlanCases),
                         [](const testing::TestParamInfo<PlanCase>& info) { return std::string(info.param.name); });

// Partitions per sample: with growing sizes ten times the response costs far less than ten
// times the partitions, while the uniform plan's count is the length over the latency.
TEST(PartitionPlanCost, GrowsFarSlowerThanTheResponse) {
  auto work = [](const PartitionPlan& plan) {
    double perSample = 0;
    for (int32_t k = 0; k < plan.classCount; ++k) perSample += plan.classes[k].count + std::log2(plan.classes[k].size);
    return perSample;
  };
  const PartitionPlan shortPlan = PlanPartitions(64, 4800, PartitionLimits());
  const PartitionPlan longPlan = PlanPartitions(64, 48000, PartitionLimits());
  EXPECT_LT(work(longPlan), 3 * work(shortPlan));
  const PartitionPlan uniform = PlanUniformPartitions(64, 48000);
  ASSERT_EQ(uniform.classCount, 1);
  EXPECT_EQ(uniform.classes[0].count, 750);
}

}  // namespace
