// Host answers that a careless or hostile host gives. For each: no crash, no read or
// write outside the host's blocks (the sanitizer build checks every access; blocks and
// pointer arrays are exactly as long as the host says), outputs exact, silent or
// untouched, and the effect working normally once the host behaves again.
#include <climits>
#include <cstring>
#include <functional>
#include <string>

#include "tests/reliability/block_rig.h"

namespace {

// A Process call whose pin arrays the test builds itself, exactly as long as the counts
// that the host answers, each block exactly `length` elements of its pin's format.
struct Call {
  // Both counts go to the effect exactly as given, negative ones included, while the arrays are
  // built with max(count, 0) entries. With -1 inputs the host answers -1 and the array holds
  // nothing.
  int32_t inputs;
  int32_t outputs;
  int32_t length;
  bool nullInputArray = false;
  bool nullOutputArray = false;
  bool missingBlocks = false;  // every other IR pin without data
  // The input count the host answers when it is not the array's length.
  int32_t claimedInputs = INT32_MIN;
  // Outputs after output 0 in a format of their own.
  uint32_t laterOutputFlags = PinKindPlayBuffer;
  // Holds for this one call: ProcessArrays sets the plug-in's mute state before Process and puts
  // it back to 0 afterwards.
  bool muted = false;
};

// Calls the plug-in's Process directly instead of going through the session's PrepareBlocks and
// ProcessBlock, so array sizes, null pointers and pin formats can differ from what the session
// holds. Inputs carry the same signals as BlockRig::FillInput gives them, for block 0, and every
// output is filled with the marker first, so the returned readings tell written outputs from ones
// left alone. The effect must already exist.
std::vector<Reading> ProcessArrays(BlockRig& rig, const Call& call) {
  // Returns true when it has answered. Without the two count answers the effect would be told the
  // session's own pin counts, not those of the arrays built here.
  auto answering = [&call](int32_t code, int32_t, void*, int32_t* answer) {
    if (code == QueryInputPins)
      *answer = call.claimedInputs != INT32_MIN ? call.claimedInputs : call.inputs;
    else if (code == QueryOutputPins)
      *answer = call.outputs;
    else
      return false;
    return true;
  };
  auto previous = rig.session->intercept;
  // Captures locals of this function by reference, so it has to be taken out again before the
  // function returns. Requests other than the two counts go to the interceptor that was there
  // before, if there was one, and otherwise to the host.
  rig.session->intercept = [&](int32_t code, int32_t arg, void* ptr, int32_t* answer) {
    return answering(code, arg, ptr, answer) || (previous && previous(code, arg, ptr, answer));
  };
  // A negative count cast straight to size_t would become a huge vector size, hence the clamp to 0
  // first.
  const size_t inputs = size_t(std::max(call.inputs, 0)),
               outputs = size_t(std::max(call.outputs, 0));
  const size_t length = size_t(std::max(call.length, 0));
  // The pin vectors get their full size here and are not resized later, because the pointer arrays
  // keep addresses of their elements. Each block is an allocation of its own, so an access past
  // its end leaves that allocation instead of landing in the next pin's samples.
  std::vector<std::vector<double>> inData(inputs, std::vector<double>(length));
  std::vector<std::vector<uint8_t>> outData(outputs);
  std::vector<PinBuffer> inPins(inputs), outPins(outputs);
  std::vector<PinBuffer*> inPtrs, outPtrs;
  for (size_t p = 0; p < inputs; ++p) {
    for (size_t i = 0; i < length; ++i)
      inData[p][i] = p % 2 == 0 ? (i == 0) : DataSample(int32_t(p / 2), 0, int32_t(i));
    // IR inputs are the even pins, so p % 4 == 2 picks pins 2, 6, 10 and so on, the IR inputs of
    // couples 1, 3, 5. With six inputs that is pin 2 alone: couple 1 lacks its IR while couples 0
    // and 2 have theirs.
    const bool missing = call.missingBlocks && p % 4 == 2;
    // A length of zero or less gives a null data pointer, but the pin still reports the raw
    // call.length, so the effect sees -3 as -3.
    inPins[p] = {missing || length == 0 ? nullptr : inData[p].data(), PinKindPlayBuffer, 0,
                 call.length};
    inPtrs.push_back(&inPins[p]);
  }
  // Output 0 stays a block of doubles in every call, which leaves one ordinary output next to the
  // differently formatted ones.
  for (size_t o = 0; o < outputs; ++o) {
    const uint32_t flags = o == 0 ? uint32_t(PinKindPlayBuffer) : call.laterOutputFlags;
    // Storage is counted in bytes of the pin's own element size, so writing doubles into a pin
    // with smaller elements would run past the end of the block.
    outData[o].assign(length * size_t(HostElementSize(flags)), kMarkerByte);
    // Read looks for kMarker as a double, not for the byte pattern, so blocks of doubles are
    // filled a second time. The copy goes through memcpy because the storage is an array of bytes.
    if (flags & PinKindPlayBuffer)
      for (size_t i = 0; i < length; ++i)
        std::memcpy(outData[o].data() + 8 * i, &kMarker, sizeof kMarker);
    outPins[o] = {length == 0 ? nullptr : outData[o].data(), flags, 0, call.length};
    outPtrs.push_back(&outPins[o]);
  }
  // An empty vector's data() may be null already; a host with no pins may pass null too.
  PinBuffer** in = call.nullInputArray ? nullptr : inPtrs.data();
  PinBuffer** out = call.nullOutputArray ? nullptr : outPtrs.data();
  // Set right before the call and cleared right after it, so the mute does not carry over into
  // later blocks.
  rig.plugin()->m_muteState = call.muted ? kMuteStateMuted : 0;
  // Process has to return 1 for every combination, null arrays and negative counts included.
  EXPECT_EQ(rig.plugin()->Process(in, out, nullptr), 1);
  rig.plugin()->m_muteState = 0;
  // Must come before the return: the interceptor installed above refers to locals that end with
  // this function.
  rig.session->intercept = previous;
  std::vector<Reading> readings;
  for (size_t o = 0; o < outputs; ++o) {
    // The expected data is block 0, as filled above, and rig.N() is the couple's block length.
    // With 71 samples and N = 64, samples 64 to 70 must be zero for the output to count as exact.
    // With no samples there is nothing to compare, and the reading cannot be Wrong.
    if (outPins[o].flags & PinKindPlayBuffer)
      readings.push_back(Read(reinterpret_cast<const double*>(outData[o].data()), int32_t(length),
                              int32_t(o), 0, rig.N()));
    else
      readings.push_back(ReadBytes(outData[o].data(), outData[o].size()));
  }
  return readings;
}

void ExpectNoGarbage(const std::vector<Reading>& readings) {
  for (size_t o = 0; o < readings.size(); ++o)
    EXPECT_NE(Name(readings[o]), Name(Reading::Wrong)) << "output " << o;
}

// Passes on an empty list, so a caller that depends on the number of outputs has to check the size
// itself.
void ExpectAll(const std::vector<Reading>& readings, Reading expected) {
  for (size_t o = 0; o < readings.size(); ++o)
    EXPECT_EQ(Name(readings[o]), Name(expected)) << "output " << o;
}

// Answers one request code with a fixed value, leaving everything else to the host.
void Answer(BlockRig& rig, int32_t code, int32_t value) {
  // Captures by value because the interceptor outlives this call: it stays until the caller or
  // Behave clears it. It replaces any earlier interceptor. Memory that the request points to is
  // not filled, so answering GetOutputFormat with 0 leaves the caller's format as it was.
  rig.session->intercept = [code, value](int32_t c, int32_t, void* ptr, int32_t* answer) {
    if (c != code) return false;
    // GetHostValue's pointer is a value; the hostile answer is for the block length.
    if (c == GetHostValue && reinterpret_cast<intptr_t>(ptr) != BlockLength) return false;
    *answer = value;
    return true;
  };
}

// A restore through a ReadState that fills at most `filled` bytes of each request.
void ShortReads(BlockRig& rig, int32_t filled) {
  ASSERT_TRUE(rig.Create());
  // Pins for two couples are in place before the restore, since a restore makes no more couples
  // than the host has pins for. The stream's two couples are then not cut down for lack of pins.
  rig.session->inputPins.resize(4, rig.session->inputPins[0]);
  rig.session->outputPins.resize(2, rig.session->outputPins[0]);
  rig.session->document = SettingsStream(2, 2);
  rig.session->readPosition = 0;
  HostSession* host = rig.session.get();
  rig.session->intercept = [host, filled](int32_t code, int32_t arg, void* ptr, int32_t* answer) {
    if (code != ReadState) return false;
    // The inner min keeps the subtraction from wrapping around once readPosition has moved past
    // the end of the document; the remaining count is then 0.
    const size_t n =
        std::min({size_t(filled), size_t(std::max(arg, 0)),
                  host->document.size() - std::min(host->readPosition, host->document.size())});
    if (n > 0) std::memcpy(ptr, host->document.data() + host->readPosition, n);
    // The position moves by the whole request, not by the bytes delivered. If 4 bytes are asked
    // for and 1 is filled, the next request starts 4 bytes further on, so later fields stay
    // aligned with the stream but arrive incomplete.
    host->readPosition += size_t(std::max(arg, 0));
    *answer = int32_t(n);
    return true;
  };
  // Called on the plug-in itself, after the document and read position were set by hand above, so
  // every read it makes meets the interceptor.
  rig.plugin()->LoadState();
  const int32_t couples = rig.plugin()->CountCouples();
  EXPECT_GE(couples, 1);
  EXPECT_LE(couples, 2);
  EXPECT_GE(int32_t(rig.plugin()->m_selectedCouple), 1);
  EXPECT_LE(int32_t(rig.plugin()->m_selectedCouple), couples);
  for (int32_t c = 0; c < couples; ++c) {
    // Two couples have input pins 0 to 3. A source pin built from half-read bytes must not survive
    // the restore, as it would index outside the host's inputs.
    const int32_t pin = rig.plugin()->FindCouple(c)->m_dataSourcePin;
    EXPECT_TRUE(pin >= 0 && pin < 4) << "couple " << c << " reads pin " << pin;
  }
  rig.session->intercept = nullptr;
  rig.session->Start();
  rig.RouteOwnPins();
  // How much of each setting got through depends on the fill size, so exact output is not demanded
  // here. Behave checks that afterwards.
  ExpectNoGarbage(rig.RunBlocks(2));
}

// `hostile` receives a rig without an effect and has to call Create itself, which lets a case
// install its answer before the effect is made. It may leave its interceptor in place, because
// Behave clears it.
struct HostileCase {
  std::string what;
  std::function<void(BlockRig&)> hostile;
};

constexpr int32_t N = 64;

std::vector<HostileCase> HostileCases() {
  std::vector<HostileCase> cases;
  // Zero, a negative length and two very large ones. 1 << 30 samples as doubles need 2^33 bytes,
  // more than a 32-bit size can hold, so a length may look valid and still overflow a byte count.
  for (int32_t length : {0, -5, INT32_MAX, 1 << 30}) {
    const std::string value = std::to_string(length);
    cases.push_back(
        {"GetHostValue answers " + value + " while the effect is made", [=](BlockRig& rig) {
           // Installed before Create, so construction already gets the bad length. It is not
           // cleared in this case, so the click on "+" and Start get it too, while the session's
           // own blocks keep their 64 samples.
           Answer(rig, GetHostValue, length);
           ASSERT_TRUE(rig.Create());
           PinFormat format = {};
           EXPECT_EQ(rig.plugin()->GetPinFormat(0, 1, &format), 1);
           ASSERT_TRUE(rig.Click(IDC_ADD_COUPLE));
           rig.session->Start();
           rig.RouteOwnPins();
           ExpectAll(rig.RunBlocks(2), Reading::Silent);
         }});
    // The effect is made with a good length and meets the bad one at Start. The interceptor is
    // gone before the blocks run, so the silence shows that the effect keeps to what it learned at
    // Start.
    cases.push_back({"GetHostValue answers " + value + " at Start", [=](BlockRig& rig) {
                       ASSERT_TRUE(rig.Create());
                       rig.RouteOwnPins();
                       Answer(rig, GetHostValue, length);
                       rig.session->Start();
                       rig.session->intercept = nullptr;
                       ExpectAll(rig.RunBlocks(2), Reading::Silent);
                     }});
    cases.push_back({"HostValueChanged with " + value, [=](BlockRig& rig) {
                       ASSERT_TRUE(rig.Create());
                       ASSERT_TRUE(rig.Click(IDC_ADD_COUPLE));
                       rig.session->Start();
                       rig.RouteOwnPins();
                       // Tells the plug-in directly rather than through ChangeBlockLength, so the
                       // session's block length stays 64: the effect has been told one length and
                       // is handed blocks of another.
                       rig.plugin()->HostValueChanged(length, BlockLength);
                       ExpectAll(rig.RunBlocks(2), Reading::Silent);
                     }});
  }
  cases.push_back({"GetOutputFormat fills nothing at Start", [](BlockRig& rig) {
                     ASSERT_TRUE(rig.Create());
                     rig.RouteOwnPins();
                     Answer(rig, GetOutputFormat, 0);
                     rig.session->Start();
                     rig.session->intercept = nullptr;
                     ExpectAll(rig.RunBlocks(2), Reading::Silent);
                   }});
  // Start is what readies the couples for exact output. Blocks that arrive earlier must come out
  // cleared, not left with the marker.
  cases.push_back({"Process before Start", [](BlockRig& rig) {
                     ASSERT_TRUE(rig.Create());
                     ASSERT_TRUE(rig.Click(IDC_ADD_COUPLE));
                     rig.RouteOwnPins();
                     ExpectAll(rig.RunBlocks(2), Reading::Silent);
                   }});
  cases.push_back({"SetInputPins and SetOutputPins refused on \"+\"", [](BlockRig& rig) {
                     ASSERT_TRUE(rig.Create());
                     rig.session->intercept = [](int32_t code, int32_t, void*, int32_t* answer) {
                       *answer = 0;
                       return code == SetInputPins || code == SetOutputPins;
                     };
                     ASSERT_TRUE(rig.Click(IDC_ADD_COUPLE));
                     // The refusals do not undo the new couples: the effect now has three while
                     // the host keeps pins for one. Only output 0 can be read below.
                     ASSERT_TRUE(rig.Click(IDC_ADD_COUPLE));
                     rig.session->intercept = nullptr;
                     EXPECT_EQ(rig.plugin()->CountCouples(), 3);
                     rig.session->Start();
                     rig.RouteOwnPins();
                     const std::vector<Reading> readings = rig.RunBlocks(2);
                     ASSERT_EQ(readings.size(), 1u) << "the host kept its one output";
                     EXPECT_EQ(Name(readings[0]), Name(Reading::Exact));
                     // Removing a couple while the counts still disagree must work too. Behave
                     // then sizes the pins for the two couples that remain.
                     ASSERT_TRUE(rig.Click(IDC_REMOVE_COUPLE));
                   }});
  // Pin counts that disagree with the three couples, with arrays as long as the counts.
  const Call calls[] = {
      {10, 5, N},
      {7, 3, N},
      {5, 3, N},
      {3, 3, N},
      {2, 3, N},
      {1, 1, N},
      {0, 3, N},
      {-1, 3, N},
      {6, 0, N},
      {6, -4, N},
      {6, 1, N},
      {6, 2, N},
      {6, 3, N, true},
      {6, 3, N, false, true},
      {6, 3, N, false, false, true},
      {6, 3, N / 2},
      {6, 3, N + 7},
      {6, 3, 0},
      {6, 3, -3},
      {6, 3, 1},
      // Claims without arrays that long: no output to write, or the inputs of the
      // outputs it has.
      {6, 0, N, false, false, false, INT32_MAX},
      {6, 3, N, false, false, false, INT32_MAX},
      {6, 3, N, false, false, false, INT32_MIN + 1},
  };
  std::vector<Call> all(std::begin(calls), std::end(calls));
  // Outputs after output 0 in formats of their own, smaller elements among them: written
  // as what they are, or left alone, never as doubles.
  for (uint32_t flags :
       {PinKindVector | SampleInteger16, PinKindScalar | SampleFloat32,
        PinKindPlayBuffer | SampleDouble64, PinKindUnnamed | SampleInteger32, 0u}) {
    // Unmuted, such an output may be written in its own format, cleared or left alone. Muted, it
    // has to be cleared, which takes its element size, so each format is tried both ways.
    for (bool muted : {false, true}) {
      Call call{6, 3, N};
      call.laterOutputFlags = flags;
      call.muted = muted;
      all.push_back(call);
    }
  }
  // Each call meets three couples, which match six inputs and three outputs; other counts are too
  // many or too few for them.
  for (const Call& call : all) {
    // Everything that tells two calls apart has to show up in this text, because the test name is
    // made from it and GoogleTest refuses duplicate names. {6, -4, N} becomes
    // ProcessWith6InputsMinus4OutputsOf64Samples.
    std::string what = "Process with " + std::to_string(call.inputs) + " inputs, " +
                       std::to_string(call.outputs) + " outputs of " + std::to_string(call.length) +
                       " samples";
    if (call.nullInputArray) what += ", no input array";
    if (call.nullOutputArray) what += ", no output array";
    if (call.missingBlocks) what += ", blocks missing";
    if (call.claimedInputs != INT32_MIN)
      what += ", " + std::to_string(call.claimedInputs) + " inputs claimed";
    if (call.laterOutputFlags != PinKindPlayBuffer)
      what += ", outputs 1 and 2 of flags " + std::to_string(call.laterOutputFlags);
    if (call.muted) what += ", muted";
    // The call is captured by value, as the case runs after this function and its vector are gone.
    cases.push_back({what, [call](BlockRig& rig) {
                       ASSERT_TRUE(rig.Create());
                       ASSERT_TRUE(rig.Click(IDC_ADD_COUPLE));
                       ASSERT_TRUE(rig.Click(IDC_ADD_COUPLE));
                       rig.session->Start();
                       rig.RouteOwnPins();
                       const std::vector<Reading> readings = ProcessArrays(rig, call);
                       ExpectNoGarbage(readings);
                       // Outputs 3 and up have no couple. The call with five outputs reaches this
                       // check, for outputs 3 and 4.
                       for (size_t o = 3; o < readings.size(); ++o)
                         EXPECT_EQ(Name(readings[o]), Name(Reading::Untouched)) << "output " << o;
                       // The muted calls are all built from six inputs and three outputs, so
                       // readings 0 to 2 exist. For flags 0 the test block is empty and ReadBytes
                       // reports it as untouched.
                       if (call.muted) {
                         // A pin of no known kind has no element size to clear it with.
                         for (size_t o = 0; o < 3; ++o)
                           EXPECT_EQ(Name(readings[o]),
                                     Name(o > 0 && call.laterOutputFlags == 0 ? Reading::Untouched
                                                                              : Reading::Silent))
                               << "output " << o;
                       }
                       // Exact output is demanded when nothing a couple needs is missing: a full
                       // block, at least its own pins, honest counts and no mute. Ten inputs with
                       // five outputs qualify, and so do N + 7 samples, whose last 7 must be zero.
                       // The other calls need only be free of garbage.
                       if (call.length >= N && call.inputs >= 6 && call.outputs >= 3 &&
                           !call.nullInputArray && !call.nullOutputArray && !call.missingBlocks &&
                           call.claimedInputs == INT32_MIN && !call.muted &&
                           call.laterOutputFlags == PinKindPlayBuffer)
                         ExpectAll(std::vector<Reading>(readings.begin(), readings.begin() + 3),
                                   Reading::Exact);
                     }});
  }
  // All three are below the four bytes of a count in the stream, so no such field arrives whole.
  for (int32_t filled : {0, 1, 3}) {
    cases.push_back({"ReadState fills " + std::to_string(filled) + " bytes of each request",
                     [filled](BlockRig& rig) { ShortReads(rig, filled); }});
  }
  cases.push_back({"ReadState answers a stream whose counts exceed the pins", [](BlockRig& rig) {
                     ASSERT_TRUE(rig.Create());
                     std::vector<uint8_t> stream = SettingsStream(2, 2);
                     const int32_t many = 50000;
                     // Overwrites the two four-byte counts at offsets 4 and 8. The stream still
                     // has records for two couples only, so trusting the counts would mean reading
                     // far beyond its end.
                     std::memcpy(stream.data() + 4, &many, 4);
                     std::memcpy(stream.data() + 8, &many, 4);
                     rig.session->Load(stream);
                     EXPECT_EQ(rig.plugin()->CountCouples(), 1) << "the host has pins for one";
                     rig.session->Start();
                     rig.RouteOwnPins();
                     ExpectNoGarbage(rig.RunBlocks(2));
                   }});
  cases.push_back(
      {"GetOutputFormat answers a Vector of 16-bit integers on \"+\"", [](BlockRig& rig) {
         ASSERT_TRUE(rig.Create());
         rig.session->intercept = [](int32_t code, int32_t, void* ptr, int32_t* answer) {
           if (code != GetOutputFormat) return false;
           auto* format = static_cast<PinFormat*>(ptr);
           format->flags = PinKindVector | SampleInteger16;
           // Three 16-bit elements take 6 bytes, less than a single double, so a couple that wrote
           // its result here as doubles would overrun the block at once.
           format->length = format->length2 = 3;
           *answer = 1;
           return true;
         };
         ASSERT_TRUE(rig.Click(IDC_ADD_COUPLE));
         rig.session->intercept = nullptr;
         rig.session->Start();
         rig.RouteOwnPins();
         const std::vector<Reading> readings = rig.RunBlocks(2);
         ASSERT_EQ(readings.size(), 2u);
         EXPECT_EQ(Name(readings[0]), Name(Reading::Exact));
         // Unmuted, the second couple has no doubles to write to and leaves the pin alone. Muted,
         // the same pin is cleared as bytes. The mute set below is lifted again by Behave.
         EXPECT_EQ(Name(readings[1]), Name(Reading::Untouched));
         rig.plugin()->m_muteState = kMuteStateMuted;
         EXPECT_EQ(Name(rig.RunBlocks(1)[1]), Name(Reading::Silent));
       }});
  cases.push_back({"GetInputFormat answers a Vector of 16-bit integers on \"+\"", [](BlockRig& rig) {
                     ASSERT_TRUE(rig.Create());
                     rig.session->intercept = [](int32_t code, int32_t, void* ptr, int32_t* answer) {
                       if (code != GetInputFormat) return false;
                       auto* format = static_cast<PinFormat*>(ptr);
                       format->flags = PinKindVector | SampleInteger16;
                       format->length = format->length2 = 64;
                       *answer = 1;
                       return true;
                     };
                     ASSERT_TRUE(rig.Click(IDC_ADD_COUPLE));
                     rig.session->intercept = nullptr;
                     rig.session->Start();
                     rig.RouteOwnPins();
                     // The second couple's inputs hold no doubles: it must not read them as such.
                     const std::vector<Reading> readings = rig.RunBlocks(2);
                     ASSERT_EQ(readings.size(), 2u);
                     EXPECT_EQ(Name(readings[0]), Name(Reading::Exact));
                     // The output pins kept their usual format, so the couple can still write:
                     // lacking readable input, it delivers silence rather than leaving the marker.
                     EXPECT_EQ(Name(readings[1]), Name(Reading::Silent));
                   }});
  cases.push_back({"QueryInputPins answers 0 during LoadState", [](BlockRig& rig) {
                     ASSERT_TRUE(rig.Create());
                     rig.session->inputPins.resize(4, rig.session->inputPins[0]);
                     rig.session->outputPins.resize(2, rig.session->outputPins[0]);
                     Answer(rig, QueryInputPins, 0);
                     rig.session->Load(SettingsStream(2, 2));
                     rig.session->intercept = nullptr;
                     // The host has pins for two couples but claims no inputs, so the restore
                     // stays at the one couple an effect must have. Its data source is then its
                     // own data input, 2 * 0 + 1 = 1.
                     EXPECT_EQ(rig.plugin()->CountCouples(), 1);
                     EXPECT_EQ(int32_t(rig.plugin()->m_selectedCouple), 1);
                     EXPECT_EQ(int32_t(rig.plugin()->FindCouple(0)->m_dataSourcePin), 1);
                   }});
  cases.push_back({"QueryInputPins answers 0 on \"+\" and \"-\"", [](BlockRig& rig) {
                     ASSERT_TRUE(rig.Create());
                     // Stays active through the clicks, Start and the blocks, so the effect is
                     // told of no inputs while the session hands it some. That is why garbage is
                     // all that is ruled out below.
                     Answer(rig, QueryInputPins, 0);
                     ASSERT_TRUE(rig.Click(IDC_ADD_COUPLE));
                     ASSERT_TRUE(rig.Click(IDC_REMOVE_COUPLE));
                     ASSERT_TRUE(rig.Click(IDC_ADD_COUPLE));
                     rig.session->Start();
                     rig.RouteOwnPins();
                     ExpectNoGarbage(rig.RunBlocks(2));
                   }});

  return cases;
}

// GoogleTest finds this through the argument's namespace, so it has to stay beside HostileCase.
// Without it, a failing parameter would be printed as raw bytes.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.what; }

class HostileHost : public ::testing::TestWithParam<HostileCase> {};

// A failed ASSERT inside a case returns from that case alone, so Behave still runs. It creates the
// effect if there is none, gives it matching pins and requires exact output from every couple the
// case left behind.
TEST_P(HostileHost, IsSurvivedAndForgottenOnceTheHostBehaves) {
  SCOPED_TRACE(GetParam().what);
  {
    BlockRig rig(N);
    GetParam().hostile(rig);
    rig.Behave();
  }
  // Checked after the inner scope has destroyed the rig, so that memory the session and effect
  // still own is not in question.
  EXPECT_FALSE(LeaksFound());
}

INSTANTIATE_TEST_SUITE_P(Answers, HostileHost, ::testing::ValuesIn(HostileCases()),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                           // GoogleTest accepts letters, digits and underscores in a parameter
                           // name, so the free-text description has to pass through CaseName.
                           return CaseName(info.param.what);
                         });

}  // namespace
