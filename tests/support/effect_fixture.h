// An effect created in-process by the reference host, with every request recorded.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "effect/convolver.h"
#include "effect/module_entry.h"
#include "effect/plugin.h"
#include "host/host_session.h"
#include "support/allocation_faults.h"

class EffectFixture : public ::testing::Test {
 protected:
  void SetUp() override { CreateEffect(16); }
  void TearDown() override { ArmAllocationFault(-1); }

  void CreateEffect(int32_t blockLength) {
    session = std::make_unique<HostSession>(blockLength);
    session->recording = true;
    ASSERT_TRUE(session->Create(&LoadEffect, 11, 22));
  }

  PlugIn* plugin() const { return static_cast<PlugIn*>(session->effect()); }

  // Adds a couple the way the settings window's "+" does: inside the pin-change bracket.
  CConvolver* AddCouple() {
    PlugIn* p = plugin();
    p->HostRequestCall(BeginPinChange, 0, nullptr);
    auto* couple = new CConvolver(p, p->CountCouples());
    p->AppendCouple(couple);
    p->HostRequestCall(EndPinChange, 0, nullptr);
    return couple;
  }

  std::unique_ptr<HostSession> session;
};

inline std::vector<int32_t> Codes(std::initializer_list<int32_t> codes) { return codes; }
