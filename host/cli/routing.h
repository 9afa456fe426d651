// Which couples the render makes and how their outputs meet: one couple per term (input
// channel x IR channel -> output channel). Each input channel goes onto the data input of
// the first couple that reads it; every other couple that reads it takes its data from
// that pin, set in the settings window's data-source field. The host sums the couples of
// each output.
#pragma once
#include <string>
#include <vector>

#include "host/cli/render_controls.h"

struct Routing {
  std::vector<RouteTerm> couples;  // couple c makes term c
  int outputs = 0;
  std::vector<int> dry;            // per output: the input channel mixed in as dry, -1: none
  std::string description;         // for the summary
  // The input pin couple c takes its data from: its own data input, or the data input of
  // the first couple that reads the same input channel.
  int DataSourcePin(size_t couple) const;
  // The couple whose own data input carries input channel i, -1 when no couple reads it.
  int FeedingCouple(int input) const;
};

// The couples one effect makes: its own route (couple c of the effect makes
// routing.couples[c]) and each couple's place among all the render's couples.
struct EffectGroup {
  Routing routing;
  std::vector<size_t> couples;
};

// The render's couples split among at most `most` effects, those that read one input
// channel in the same effect (their data comes from one pin); one group of every couple
// when most is 1.
std::vector<EffectGroup> SplitCouples(const Routing& routing, int most);

// The route given, else the default for the files: as many IR channels as input channels,
// channel for channel; a mono input through a stereo IR, a stereo output; a stereo input
// through four IR channels, true stereo; else IR channel irChannel (or the first) for
// every input channel. Throws CliError (kExitMismatch) for channels the files lack.
Routing ChooseRouting(const RenderControls& controls, int inputChannels, int irChannels);
