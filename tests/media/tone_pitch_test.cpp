// The test build's pitch report against what a remote track really brings in the window tests: one
// second of a tone encoded once and played in a loop (as the media fake does), decoded by Opus. Every
// second read, wherever it falls on the loop and its seam, must name the tone to within a few hertz,
// or a window test takes a heard participant for a silent one.

#include "platform/media/tone_pitch.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/gst_capture.h"
#include "platform/media/gst_owned.h"

namespace tarvo::platform::media {
namespace {

constexpr int kRate = 48000;
constexpr int kPacketSamples = 960;  // 20 ms, as opusenc frames and the fake paces
constexpr double kMargin = 3;        // hertz

struct Encoded {
  std::vector<std::vector<std::uint8_t>> packets;
  Owned<GstCaps> caps;
};

Owned<GstElement> launch(const std::string& description) {
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  if (error) g_error_free(error);
  return pipeline ? adopt(GST_ELEMENT(gst_object_ref_sink(pipeline))) : Owned<GstElement>{};
}

GstElement* child(GstElement* pipeline, const char* name) { return gst_bin_get_by_name(GST_BIN(pipeline), name); }

// One second of the tone as the media fake records it: Opus packets of 20 ms.
Encoded encode_second(int hz) {
  Encoded out;
  const auto pipeline = launch("audiotestsrc num-buffers=50 samplesperbuffer=960 wave=sine freq=" + std::to_string(hz) +
                               " ! audio/x-raw,rate=48000,channels=1 ! opusenc ! appsink name=out sync=false");
  if (!pipeline) return out;
  const Owned<GstElement> sink{child(pipeline.get(), "out")};
  gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
  while (GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink.get()))) {
    if (!out.caps) out.caps = adopt(gst_caps_ref(gst_sample_get_caps(sample)));
    GstMapInfo map;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      out.packets.emplace_back(map.data, map.data + map.size);
      gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
  }
  gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  return out;
}

// The loop played `loops` times through one decoder, as the receiving side hears it: mono samples.
std::vector<std::int16_t> decode_looped(const Encoded& tone, int loops) {
  std::vector<std::int16_t> samples;
  const auto pipeline =
      launch("appsrc name=in format=time ! opusdec ! audioconvert ! audioresample ! "
             "audio/x-raw,format=S16LE,rate=48000,channels=1 ! appsink name=out sync=false");
  if (!pipeline || !tone.caps) return samples;
  const Owned<GstElement> source{child(pipeline.get(), "in")};
  const Owned<GstElement> sink{child(pipeline.get(), "out")};
  g_object_set(source.get(), "caps", tone.caps.get(), nullptr);
  gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
  GstClockTime at = 0;
  for (int loop = 0; loop < loops; ++loop) {
    for (const auto& packet : tone.packets) {
      GstBuffer* buffer = gst_buffer_new_memdup(packet.data(), packet.size());
      GST_BUFFER_PTS(buffer) = at;
      GST_BUFFER_DURATION(buffer) = 20 * GST_MSECOND;
      at += 20 * GST_MSECOND;
      gst_app_src_push_buffer(GST_APP_SRC(source.get()), buffer);
    }
  }
  gst_app_src_end_of_stream(GST_APP_SRC(source.get()));
  while (GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink.get()))) {
    GstMapInfo map;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      const auto* data = reinterpret_cast<const std::int16_t*>(map.data);
      samples.insert(samples.end(), data, data + map.size / 2);
      gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
  }
  gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  return samples;
}

// Every reading of `samples` fed in 20 ms buffers from `offset` on.
std::vector<double> readings(const std::vector<std::int16_t>& samples, std::size_t offset) {
  TonePitch pitch(kRate);
  std::vector<double> out;
  for (std::size_t at = offset; at + kPacketSamples <= samples.size(); at += kPacketSamples) {
    pitch.take(samples.data() + at, kPacketSamples);
    if (const auto hz = pitch.reading()) out.push_back(*hz);
  }
  return out;
}

std::vector<int> tones_the_tests_use() {
  // The crowd window test's tones are 40 Hz apart from 200 Hz; the others pick a few of their own.
  std::vector<int> tones;
  for (int n = 0; n <= 141; ++n) tones.push_back(200 + 40 * n);
  for (const int hz : {300, 440, 660, 700, 880}) tones.push_back(hz);
  return tones;
}

TEST(TonePitch, ALoopedSecondOfEncodedToneReadsAsItsPitchWhereverTheSecondFalls) {
  ensure_gstreamer();
  for (const int hz : tones_the_tests_use()) {
    SCOPED_TRACE(std::to_string(hz) + " Hz");
    const auto tone = encode_second(hz);
    ASSERT_GE(tone.packets.size(), 50u);  // and one more the encoder flushes at the end
    const auto samples = decode_looped(tone, 4);
    ASSERT_GE(samples.size(), std::size_t{3 * kRate});
    // Seconds that start on the seam, just past it, and halfway along the loop.
    for (const std::size_t offset : {0, 5 * kPacketSamples, 12 * kPacketSamples, 25 * kPacketSamples}) {
      const auto read = readings(samples, offset);
      ASSERT_GE(read.size(), 2u) << "from sample " << offset;
      for (const double reading : read) EXPECT_NEAR(reading, hz, kMargin) << "from sample " << offset;
    }
  }
}

// A synthetic tone, so the counting's own edges show apart from the codec.
std::vector<std::int16_t> sine(double hz, int samples, double amplitude = 20000, double phase = 0) {
  std::vector<std::int16_t> out(static_cast<std::size_t>(samples));
  for (int i = 0; i < samples; ++i)
    out[static_cast<std::size_t>(i)] =
        static_cast<std::int16_t>(amplitude * std::sin(phase + 2 * M_PI * hz * i / kRate));
  return out;
}

TEST(TonePitch, QuietStretchesAndJumpsOfPhaseAreNoPartOfTheTone) {
  struct Case {
    std::string what;
    std::vector<std::int16_t> samples;
    std::optional<double> expected;  // the first reading; none: no reading at all
  };
  std::vector<std::int16_t> with_gaps;
  for (int part = 0; part < 4; ++part) {
    const auto tone = sine(1920, kRate / 2, 20000, part * 1.3);
    with_gaps.insert(with_gaps.end(), tone.begin(), tone.end());
    with_gaps.insert(with_gaps.end(), std::size_t{kPacketSamples} * 3, 0);  // a track with 60 ms of silence
  }
  std::vector<std::int16_t> jumps;
  for (int part = 0; part < 10; ++part) {
    const auto tone = sine(2920, kRate / 5, 20000, part * 2.1);  // a phase jump every 200 ms
    jumps.insert(jumps.end(), tone.begin(), tone.end());
  }
  const std::vector<Case> cases = {
      {"a steady tone", sine(1160, 2 * kRate), 1160},
      {"a tone with quiet stretches between its parts", with_gaps, 1920},
      {"a tone whose phase jumps", jumps, 2920},
      {"ripples inside the band around silence", sine(1000, 2 * kRate, 400), std::nullopt},
      {"a tone too low to swing twenty times a second", sine(15, 2 * kRate), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto read = readings(c.samples, 0);
    if (!c.expected) {
      EXPECT_TRUE(read.empty());
      continue;
    }
    ASSERT_FALSE(read.empty());
    EXPECT_NEAR(read.front(), *c.expected, 1);
  }
}

}  // namespace
}  // namespace tarvo::platform::media
