// Many tone participants at little cost: each tone's one second of Opus over RTP is encoded once by GStreamer's
// tools (one process for all of a batch), then played in a loop from memory at the pace of a live source, so a
// room of a hundred speakers costs no hundred encoders.
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const PACKET_MS = 20; // opusenc's frame
const SAMPLES_PER_PACKET = 960; // 20 ms at 48 kHz, the RTP clock of Opus
const PACKETS_PER_LOOP = 50; // one second: a whole number of periods of any tone in whole hertz
const MOST_PACKETS_AT_ONCE = 10; // a loop that fell behind catches up this far in one turn, no further

/** RFC 4571 framing (a 16-bit length before each packet) taken apart. */
function unframe(bytes) {
  const packets = [];
  for (let at = 0; at + 2 <= bytes.length; ) {
    const length = bytes.readUInt16BE(at);
    packets.push(bytes.subarray(at + 2, at + 2 + length));
    at += 2 + length;
  }
  return packets;
}

/** One second of each tone as RTP packets (Opus, payload type 111), by frequency. */
export async function recordTones(frequencies) {
  const dir = mkdtempSync(join(tmpdir(), "tarvo-tones-"));
  try {
    const branches = frequencies.flatMap((frequency) =>
      `audiotestsrc num-buffers=${PACKETS_PER_LOOP} samplesperbuffer=${SAMPLES_PER_PACKET} wave=sine freq=${frequency} ! audio/x-raw,rate=48000,channels=1 ! opusenc ! rtpopuspay pt=111 ! rtpstreampay ! filesink location=${join(dir, `${frequency}.rtp`)}`.split(
        " ",
      ),
    );
    const tool = spawn("gst-launch-1.0", ["-q", ...branches], { stdio: ["ignore", "ignore", "pipe"] });
    let log = "";
    tool.stderr.on("data", (chunk) => (log += chunk));
    const code = await new Promise((resolve) => {
      tool.once("error", (err) => resolve(err.message));
      tool.once("exit", resolve);
    });
    if (code !== 0) throw new Error(`the tones were not recorded (${code}): ${log}`);
    return new Map(frequencies.map((f) => [f, unframe(readFileSync(join(dir, `${f}.rtp`)))]));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** Plays recorded tones into werift tracks, each as a live source would: a packet every 20 ms, numbered on. */
export class ToneLoops {
  #playing = new Map(); // track -> { packets, sent, startedAt, ssrc }
  #timer = null;

  play(track, packets) {
    if (packets.length === 0) throw new Error("a tone without packets");
    this.#playing.set(track, { packets, sent: 0, startedAt: performance.now(), ssrc: (Math.random() * 2 ** 32) >>> 0 });
    this.#timer ??= setInterval(() => this.#tick(), PACKET_MS);
  }

  stop(track) {
    this.#playing.delete(track);
    if (this.#playing.size === 0) this.close();
  }

  close() {
    clearInterval(this.#timer);
    this.#timer = null;
    this.#playing.clear();
  }

  #tick() {
    const now = performance.now();
    for (const [track, loop] of this.#playing) {
      const due = Math.floor((now - loop.startedAt) / PACKET_MS) + 1;
      // A loop far behind (a busy machine) skips ahead rather than sending a burst.
      if (due - loop.sent > MOST_PACKETS_AT_ONCE) loop.sent = due - MOST_PACKETS_AT_ONCE;
      for (; loop.sent < due; loop.sent++) {
        const packet = Buffer.from(loop.packets[loop.sent % loop.packets.length]);
        packet.writeUInt16BE(loop.sent & 0xffff, 2);
        packet.writeUInt32BE((loop.sent * SAMPLES_PER_PACKET) >>> 0, 4);
        packet.writeUInt32BE(loop.ssrc, 8);
        track.writeRtp(packet);
      }
    }
  }
}
