#pragma once

// How GStreamer's handles that are not objects give their reference back, for glib::Owned.
// Elements, pads, buses and devices are objects and need nothing here.

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include "platform/glib/owned.h"

namespace tarvo::platform::glib {

template <>
struct Release<GstCaps> {
  void operator()(GstCaps* caps) const { gst_caps_unref(caps); }
};

template <>
struct Release<GstPromise> {
  void operator()(GstPromise* promise) const { gst_promise_unref(promise); }
};

template <>
struct Release<GstStructure> {
  void operator()(GstStructure* structure) const { gst_structure_free(structure); }
};

template <>
struct Release<GstSDPMessage> {
  void operator()(GstSDPMessage* message) const { gst_sdp_message_free(message); }
};

template <>
struct Release<GstWebRTCSessionDescription> {
  void operator()(GstWebRTCSessionDescription* description) const { gst_webrtc_session_description_free(description); }
};

// The list's cells only: whoever walks it takes each entry over on its own.
template <>
struct Release<GList> {
  void operator()(GList* list) const { g_list_free(list); }
};

}  // namespace tarvo::platform::glib

namespace tarvo::platform::media {

using glib::adopt;
using glib::Owned;

}  // namespace tarvo::platform::media
