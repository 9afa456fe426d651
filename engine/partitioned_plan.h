// How a partitioned convolver cuts its impulse response: classes of equal partitions, the
// first of the latency's size, each later one a power of two larger. A class of size S
// takes a new input block every S samples and has S samples (S / latency calls of the base
// block) to turn it into output, so its first partition must lie at least 2S - 2 latency
// taps into the response; the plan keeps that rule and otherwise picks the cheapest cut.
#pragma once
#include <cstdint>

struct PartitionClass {
  int32_t size;    // samples per partition: a power of two
  int32_t count;   // partitions of this size
  int64_t offset;  // tap of the response at which the class's first partition starts
};

constexpr int32_t kMostPartitionClasses = 24;
constexpr int32_t kSmallestLatency = 16;
constexpr int32_t kLargestLatency = 1 << 16;
constexpr int64_t kLargestCapacity = int64_t(1) << 24;

struct PartitionPlan {
  int32_t latency = 0;   // the first class's size, the delay of the output in samples
  int64_t capacity = 0;  // taps the classes hold together (at least the requested length)
  int32_t classCount = 0;
  PartitionClass classes[kMostPartitionClasses] = {};

  int32_t LargestSize() const { return classCount > 0 ? classes[classCount - 1].size : 0; }
  bool operator==(const PartitionPlan& other) const;
  bool operator!=(const PartitionPlan& other) const { return !(*this == other); }
};

struct PartitionLimits {
  // Largest partition as a multiple of the latency (a power of two; 1 makes the plan
  // uniform), and an absolute cap on it: a partition's transforms run whole inside one
  // call, so their cost must stay a small part of a call's real time.
  int32_t largestRatio = 256;
  int32_t largestSize = 1 << 16;
  // Each class at most this multiple of the one before (a power of two from 2).
  int32_t growth = 8;
  // What a class costs per sample, relative to one partition's multiply-accumulate: the
  // two transforms of length 2S cost about fftWeight * log2(2S) each per sample.
  double fftWeight = 0.45;
};

// The cheapest plan under the limits for `length` taps (1 to kLargestCapacity) at a
// latency that is a power of two from kSmallestLatency to kLargestLatency, for `paths`
// input-to-output responses over `transforms` inputs and outputs. classCount 0 when the
// arguments are out of range.
PartitionPlan PlanPartitions(int32_t latency, int64_t length, const PartitionLimits& limits,
                             int32_t paths = 1, int32_t transforms = 2);
// One class of partitions of the latency's size: the uniform form.
PartitionPlan PlanUniformPartitions(int32_t latency, int64_t length);
