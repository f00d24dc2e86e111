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
struct Release<GstCaps> : ReleaseWith<GstCaps, gst_caps_unref> {};

template <>
struct Release<GstPromise> : ReleaseWith<GstPromise, gst_promise_unref> {};

template <>
struct Release<GstStructure> : ReleaseWith<GstStructure, gst_structure_free> {};

template <>
struct Release<GstSDPMessage> : ReleaseWith<GstSDPMessage, gst_sdp_message_free> {};

template <>
struct Release<GstWebRTCSessionDescription>
    : ReleaseWith<GstWebRTCSessionDescription, gst_webrtc_session_description_free> {};

// The list's cells only: whoever walks it takes each entry over on its own.
template <>
struct Release<GList> : ReleaseWith<GList, g_list_free> {};

}  // namespace tarvo::platform::glib

namespace tarvo::platform::media {

using glib::adopt;
using glib::Owned;

}  // namespace tarvo::platform::media
