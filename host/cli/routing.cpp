/*
 * Turns the controls and the files' channel counts into a list of couples, the outputs they feed,
 * each output's dry source and a line for the summary. ChooseRouting builds this for the whole
 * render, and SplitCouples deals it out among effects. Channels count from 0 in the data and from
 * 1 in text. DataSourcePin answers for the Routing it is called on, so after a split it must be
 * asked of the group's routing to get that effect's pins.
 */
#include "host/cli/routing.h"

#include <algorithm>
#include <sstream>

#include "host/cli/cli_error.h"

namespace {
std::string Term(const RouteTerm& t) {
  return std::to_string(t.input + 1) + "*" + std::to_string(t.irChannel + 1);
}
}  // namespace

int Routing::FeedingCouple(int input) const {
  for (size_t c = 0; c < couples.size(); ++c)
    if (couples[c].input == input) return int(c);
  return -1;
}

// Couple c has its data input at pin 2c + 1. When three couples read inputs 0, 0 and 1, couple 1
// shares pin 1 with couple 0, and couple 2 uses its own pin 5. The search finds at least the
// couple itself, so a valid index never meets -1.
int Routing::DataSourcePin(size_t couple) const {
  return 2 * FeedingCouple(couples[couple].input) + 1;
}

Routing ChooseRouting(const RenderControls& controls, int inputChannels, int irChannels) {
  Routing routing;
  std::ostringstream text;
  // A given route takes precedence over irChannel, and both over the defaults.
  if (!controls.route.empty()) {
    routing.couples = controls.route;
    for (const RouteTerm& t : routing.couples) {
      if (t.input >= inputChannels)
        throw CliError(kExitMismatch, "--route names input channel " + std::to_string(t.input + 1) +
                                          "; the input has " + std::to_string(inputChannels));
      if (t.irChannel >= irChannels)
        throw CliError(kExitMismatch, "--route names IR channel " + std::to_string(t.irChannel + 1) +
                                          "; the IR has " + std::to_string(irChannels));
      // The highest output named sets the count: a route to output index 2 alone gives three
      // outputs, the first two without a couple.
      routing.outputs = std::max(routing.outputs, t.output + 1);
    }
    for (int o = 0; o < routing.outputs; ++o) {
      text << (o > 0 ? ", " : "") << "out " << o + 1 << " =";
      bool first = true;
      for (const RouteTerm& t : routing.couples)
        if (t.output == o) text << (first ? " " : " + ") << Term(t), first = false;
    }
    text << " (input*IR)";
  } else if (controls.irChannel >= 0) {
    if (controls.irChannel >= irChannels)
      throw CliError(kExitMismatch, "--ir-channel " + std::to_string(controls.irChannel + 1) +
                                        ": the IR has " + std::to_string(irChannels) +
                                        (irChannels == 1 ? " channel" : " channels"));
    for (int c = 0; c < inputChannels; ++c) routing.couples.push_back({c, controls.irChannel, c});
    text << "IR channel " << controls.irChannel + 1 << " of " << irChannels << " for every couple";
  } else if (irChannels == inputChannels) {
    for (int c = 0; c < inputChannels; ++c) routing.couples.push_back({c, c, c});
    text << (inputChannels > 1 ? "IR channel c for couple c" : "the mono IR");
  } else if (inputChannels == 1 && irChannels == 2) {
    routing.couples = {{0, 0, 0}, {0, 1, 1}};
    text << "mono input through a stereo IR: left = in*IR1, right = in*IR2";
  } else if (inputChannels == 2 && irChannels == 4) {
    // The four IR channels are taken in the order LL, LR, RL, RR: the input varies slowest, so the
    // right input uses IR channels 2 and 3.
    routing.couples = {{0, 0, 0}, {0, 1, 1}, {1, 2, 0}, {1, 3, 1}};
    text << "true stereo: left = L*LL + R*RL, right = L*LR + R*RR";
  } else {
    for (int c = 0; c < inputChannels; ++c) routing.couples.push_back({c, 0, c});
    if (irChannels > 1)
      text << "IR channel 1 of " << irChannels << " for every couple";
    else
      text << "the mono IR for every couple";
  }
  // Only a given route has set the count by now.
  if (routing.outputs == 0)
    for (const RouteTerm& t : routing.couples) routing.outputs = std::max(routing.outputs, t.output + 1);
  // The dry signal of an output is the input channel of the same number, or a mono input.
  for (int o = 0; o < routing.outputs; ++o)
    routing.dry.push_back(o < inputChannels ? o : inputChannels == 1 ? 0 : -1);
  routing.description = text.str();
  return routing;
}

std::vector<EffectGroup> SplitCouples(const Routing& routing, int most) {
  std::vector<int> inputs;  // the input channels read, in the order couples read them
  for (const RouteTerm& t : routing.couples)
    if (std::find(inputs.begin(), inputs.end(), t.input) == inputs.end()) inputs.push_back(t.input);
  // No more groups than distinct inputs, so none stays empty, and at least one even when most is
  // below 1 or there are no couples.
  const size_t count = std::max<size_t>(1, std::min(inputs.size(), size_t(std::max(most, 1))));
  std::vector<EffectGroup> groups(count);
  for (size_t c = 0; c < routing.couples.size(); ++c) {
    const size_t place = size_t(std::find(inputs.begin(), inputs.end(), routing.couples[c].input) -
                                inputs.begin());
    // With three inputs and two groups, inputs at places 0 and 2 go to group 0 and place 1 to
    // group 1. Couples that share an input share its place and so stay together.
    EffectGroup& group = groups[place % count];
    group.routing.couples.push_back(routing.couples[c]);
    group.couples.push_back(c);
  }
  for (EffectGroup& group : groups) {
    // Each group keeps the render's full output count, so an output number means the same in all
    // groups.
    group.routing.outputs = routing.outputs;
    group.routing.dry = routing.dry;
    group.routing.description = routing.description;
  }
  return groups;
}
