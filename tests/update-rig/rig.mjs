// The update rig: a local HTTPS update server with a per-run certificate authority and per-run
// minisign keys, for tests of the program's self-update. Nothing secret is kept: every run makes
// its own keys in a temporary folder and removes them on stop().
//
//   const rig = await startUpdateRig({ scenario: 'newer' });
//   spawn(program, [], { env: { ...process.env, ...rig.env } });
//   ...
//   await rig.stop();
//
// See README.md beside this file for the scenarios and the test builds that read rig.env.

import { execFile } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import http from "node:http";
import https from "node:https";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { crc32 } from "node:zlib";
import { NEXT_PATCH_VERSION, PROGRAM_VERSION } from "../program-version.mjs";

const run = promisify(execFile);
const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");

export function rigBuildDir() {
  return path.resolve(process.env.TARVO_BUILD_DIR || path.join(repoRoot, "build"));
}

// Paths of the native pieces the rig is used with (see README.md).
export const rigPrograms = {
  // Runs check, download and install in one process and prints JSON lines.
  driver: () => path.join(rigBuildDir(), "tests", "update-rig", "tarvo-update-driver"),
  // The driver with the real installer start.
  driverWithLaunch: () => path.join(rigBuildDir(), "tests", "update-rig", "tarvo-update-driver-launch"),
  // The windowed test build (automation on) that records the installer it would start.
  recordingHost: () => path.join(rigBuildDir(), "src", "tarvo-update-test"),
  // The windowed test build (automation on) that really starts the installer.
  launchingHost: () => path.join(rigBuildDir(), "src", "tarvo-update-test-launch"),
  // A stand-in ELF installer that writes its arguments to $TARVO_RIG_INSTALLER_OUT.
  installer: () => path.join(rigBuildDir(), "tests", "update-rig", "tarvo-rig-installer"),
};

export const MANIFEST_PATH = "/public/Tarvo/latest.json";
export const PLATFORM_KEY = "linux-x86_64-elf";

// Manifest scenarios (the `scenario` option).
export const SCENARIOS = [
  "newer", // version `version` (the next patch release) with a "linux-x86_64-elf" entry, notes and a date
  "equal", // the running version
  "no-content", // 204
  "not-found", // 404
  "html", // 200 with an HTML page
  "malformed", // 200 with cut JSON
  "duplicate-key", // "version" twice
  "flat", // "url" and "signature" at the top, no "platforms"
  "unknown-platform", // only a "windows-x86_64" entry
  "huge", // a valid manifest of 2 MiB (its notes), with Content-Length
  "huge-chunked", // the same without Content-Length
  "stall", // headers and part of the body, then nothing
  "trickle", // headers, then the body one byte at a time, five a second
  "silent", // the request is read and never answered
];

// How the package travels (the `delivery` option).
export const DELIVERIES = [
  "length", // Content-Length and the body in a few writes
  "chunked", // no Content-Length
  "slow", // small writes with pauses between them
  "cut", // Content-Length of the whole, then the connection drops halfway
  "not-found", // 404
  "endless", // a body that never ends (the client's size cap must stop it)
  "stall", // part of the body, then nothing (the client's idle limit must stop it)
  "trickle", // one byte at a time, five a second (the client's floor must stop it)
  "redirect", // 302 to an https address that serves the package
  "redirect-http", // 302 to a plain http address
  "http-url", // the manifest names a plain http download URL
  "silent-host", // the manifest names the rig's silent server (TCP accepted, no TLS handshake ever)
];

// What is served as the package (the `package` option) and how it is signed (`signature`).
export const PACKAGES = ["elf", "zip", "random"];
export const SIGNATURES = ["prehashed", "legacy", "tampered", "wrong-key", "garbage"];

async function openssl(args, cwd) {
  await run("openssl", args, { cwd, timeout: 60_000 });
}

async function makeCertificates(dir) {
  const ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"];
  for (const name of ["ca", "other-ca"]) {
    await openssl(
      [
        "req",
        "-x509",
        ...ec,
        "-keyout",
        `${name}.key`,
        "-out",
        `${name}.pem`,
        "-days",
        "2",
        "-subj",
        `/CN=Tarvo update rig ${name}`,
        "-addext",
        "basicConstraints=critical,CA:TRUE",
        "-addext",
        "keyUsage=critical,keyCertSign,cRLSign",
      ],
      dir,
    );
  }
  for (const [name, san] of [
    ["server", "IP:127.0.0.1,DNS:localhost"],
    ["wrong-host", "DNS:wrong-host.invalid"],
  ]) {
    writeFileSync(
      path.join(dir, `${name}.ext`),
      `subjectAltName=${san}\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n`,
    );
    await openssl(["req", ...ec, "-keyout", `${name}.key`, "-out", `${name}.csr`, "-subj", `/CN=${name}`], dir);
    await openssl(
      [
        "x509",
        "-req",
        "-in",
        `${name}.csr`,
        "-CA",
        "ca.pem",
        "-CAkey",
        "ca.key",
        "-CAcreateserial",
        "-out",
        `${name}.pem`,
        "-days",
        "2",
        "-extfile",
        `${name}.ext`,
      ],
      dir,
    );
  }
}

async function makeKey(dir, name) {
  await run("minisign", ["-G", "-W", "-f", "-p", `${name}.pub`, "-s", `${name}.key`], { cwd: dir, timeout: 30_000 });
  return readFileSync(path.join(dir, `${name}.pub`));
}

async function sign(dir, key, file, legacy = false) {
  const sig = `${file}.${key}${legacy ? ".legacy" : ""}.minisig`;
  const args = ["-S", "-s", `${key}.key`, "-m", file, "-x", sig, "-t", `tarvo rig ${file}`];
  if (legacy) args.splice(1, 0, "-l");
  await run("minisign", args, { cwd: dir, timeout: 30_000 });
  return readFileSync(path.join(dir, sig)).toString("base64");
}

// A stored (uncompressed) ZIP archive of [name, bytes, unixMode] entries.
export function zipArchive(entries) {
  const locals = [];
  const central = [];
  let offset = 0;
  for (const [name, data, mode = 0o100644] of entries) {
    const nameBytes = Buffer.from(name);
    const crc = crc32(data);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(data.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(nameBytes.length, 26);
    locals.push(local, nameBytes, data);
    const entry = Buffer.alloc(46);
    entry.writeUInt32LE(0x02014b50, 0);
    entry.writeUInt16LE((3 << 8) | 20, 4);
    entry.writeUInt16LE(20, 6);
    entry.writeUInt32LE(crc, 16);
    entry.writeUInt32LE(data.length, 20);
    entry.writeUInt32LE(data.length, 24);
    entry.writeUInt16LE(nameBytes.length, 28);
    entry.writeUInt32LE((mode << 16) >>> 0, 38);
    entry.writeUInt32LE(offset, 42);
    central.push(entry, nameBytes);
    offset += 30 + nameBytes.length + data.length;
  }
  const dir = Buffer.concat(central);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(dir.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, dir, end]);
}

async function makePackages(dir) {
  const elf = readFileSync(rigPrograms.installer());
  const bytes = {
    elf,
    zip: zipArchive([
      ["readme.txt", Buffer.from("Tarvo update\n")],
      ["setup", elf, 0o100755],
    ]),
    random: randomBytes(4096),
  };
  const trusted = await makeKey(dir, "trusted");
  await makeKey(dir, "other");
  const packages = {};
  for (const [name, data] of Object.entries(bytes)) {
    const file = `${name}.pkg`;
    writeFileSync(path.join(dir, file), data);
    const tampered = Buffer.from(data);
    tampered[Math.floor(tampered.length / 2)] ^= 0x01;
    packages[name] = {
      bytes: data,
      tampered,
      signatures: {
        prehashed: await sign(dir, "trusted", file),
        legacy: await sign(dir, "trusted", file, true),
        "wrong-key": await sign(dir, "other", file),
        garbage: "not*base64",
      },
    };
    packages[name].signatures.tampered = packages[name].signatures.prehashed;
  }
  return { packages, pubkey: trusted.toString("base64") };
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Sends `body` one byte every 200 ms until it is all sent or the client goes.
function trickle(res, body) {
  let at = 0;
  const timer = setInterval(() => {
    if (res.destroyed) return clearInterval(timer);
    if (at >= body.length) {
      clearInterval(timer);
      return res.end();
    }
    res.write(body.subarray(at, ++at));
  }, 200);
  res.on("close", () => clearInterval(timer));
}

// Starts the rig. Options (all may be changed later with rig.set):
//   scenario  one of SCENARIOS (default 'newer')
//   version   the offered version for 'newer', 'flat', 'duplicate-key', 'unknown-platform' (default: the next patch release after the program's)
//   delivery  one of DELIVERIES (default 'length')
//   package   one of PACKAGES (default 'elf')
//   signature one of SIGNATURES (default 'prehashed')
//   certificate 'good' or 'wrong-host' (a certificate for another name, same CA)
//   idleSeconds, manifestSeconds, minBytesPerSecond, maxBytes, manifestMaxBytes: the client limits put into
//             rig.env (defaults 2, 15, 1, 1 MiB, 1 MiB)
// Returns { origin, silentOrigin, manifestUrl, caFile, otherCaFile, pubkey, dir, env, requests, set, stop }.
export async function startUpdateRig(options = {}) {
  const dir = mkdtempSync(path.join(os.tmpdir(), "tarvo-update-rig-"));
  let settings = {
    scenario: "newer",
    version: NEXT_PATCH_VERSION,
    delivery: "length",
    package: "elf",
    signature: "prehashed",
    certificate: "good",
    idleSeconds: 2,
    manifestSeconds: 15,
    minBytesPerSecond: 1,
    maxBytes: 1024 * 1024,
    manifestMaxBytes: 1024 * 1024,
    ...options,
  };
  let servers = [];
  try {
    await makeCertificates(dir);
    const { packages, pubkey } = await makePackages(dir);
    const requests = [];
    const sockets = new Set();
    const track = (server) => {
      server.on("connection", (socket) => {
        sockets.add(socket);
        socket.on("close", () => sockets.delete(socket));
      });
      servers.push(server);
      return server;
    };
    const listen = (server) =>
      new Promise((resolve, reject) => {
        server.once("error", reject);
        server.listen(0, "127.0.0.1", () => resolve(server.address().port));
      });

    let origin;
    let plainOrigin;
    let silentOrigin;
    const packageUrl = () => {
      const bases = { "http-url": plainOrigin, "silent-host": silentOrigin };
      const base = bases[settings.delivery] ?? origin;
      return `${base}/pkg/${settings.package}`;
    };
    const entry = () => ({ url: packageUrl(), signature: packages[settings.package].signatures[settings.signature] });
    const manifest = () => {
      const common = { notes: "Что нового", pub_date: "2025-12-31T23:59:59.25+03:00" };
      switch (settings.scenario) {
        case "newer":
        case "stall":
        case "trickle":
          return JSON.stringify({ version: settings.version, ...common, platforms: { [PLATFORM_KEY]: entry() } });
        case "equal":
          return JSON.stringify({ version: PROGRAM_VERSION, platforms: { [PLATFORM_KEY]: entry() } });
        case "flat":
          return JSON.stringify({ version: settings.version, ...entry() });
        case "unknown-platform":
          return JSON.stringify({ version: settings.version, platforms: { "windows-x86_64": entry() } });
        case "duplicate-key":
          return `{"version":"${settings.version}","version":"9.9.9","platforms":${JSON.stringify({ [PLATFORM_KEY]: entry() })}}`;
        case "malformed":
          return `{"version":"${settings.version}","platforms":{`;
        case "huge":
        case "huge-chunked":
          return JSON.stringify({
            version: settings.version,
            notes: "x".repeat(2 * 1024 * 1024),
            platforms: { [PLATFORM_KEY]: entry() },
          });
        default:
          return null;
      }
    };

    const sendPackage = async (req, res) => {
      const pkg = packages[settings.package];
      const body = settings.signature === "tampered" ? pkg.tampered : pkg.bytes;
      const parts = [body.subarray(0, 1000), body.subarray(1000, 3000), body.subarray(3000)];
      switch (settings.delivery) {
        case "not-found":
          res.writeHead(404, { "Content-Type": "text/plain" }).end("no such package");
          return;
        case "redirect":
          if (req.url.startsWith("/pkg/")) {
            res.writeHead(302, { Location: `${origin}/final${req.url}` }).end();
            return;
          }
          break;
        case "redirect-http":
          res.writeHead(302, { Location: `${plainOrigin}${req.url}` }).end();
          return;
        case "chunked":
          res.writeHead(200, { "Content-Type": "application/octet-stream" });
          for (const part of parts) res.write(part);
          res.end();
          return;
        case "slow":
          res.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": body.length });
          for (let at = 0; at < body.length; at += 4096) {
            res.write(body.subarray(at, at + 4096));
            await sleep(20);
          }
          res.end();
          return;
        case "cut":
          res.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": body.length });
          res.write(body.subarray(0, Math.floor(body.length / 2)), () => setTimeout(() => req.socket.destroy(), 50));
          return;
        case "stall":
          res.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": body.length });
          res.write(body.subarray(0, 100));
          return; // nothing more, ever; stop() ends the connection
        case "trickle":
          res.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": body.length });
          trickle(res, body);
          return;
        case "endless": {
          res.writeHead(200, { "Content-Type": "application/octet-stream" });
          const chunk = Buffer.alloc(64 * 1024, 0x7f);
          const pump = () => {
            while (!res.destroyed && res.write(chunk)) {}
            if (!res.destroyed) res.once("drain", pump);
          };
          res.on("close", () => res.removeAllListeners("drain"));
          pump();
          return;
        }
        default:
          break;
      }
      res.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": body.length });
      for (const part of parts) res.write(part);
      res.end();
    };

    const handle = (scheme) => (req, res) => {
      requests.push({ scheme, method: req.method, url: req.url, headers: req.headers });
      if (scheme === "http") {
        // Only a client that ignores the https rule gets here; the tests check that none does.
        res.writeHead(200, { "Content-Type": "application/octet-stream" }).end(packages[settings.package].bytes);
        return;
      }
      if (req.url === MANIFEST_PATH) {
        if (settings.scenario === "no-content") return res.writeHead(204).end();
        if (settings.scenario === "not-found") return res.writeHead(404, { "Content-Type": "text/plain" }).end("none");
        if (settings.scenario === "html")
          return res.writeHead(200, { "Content-Type": "text/html" }).end("<!doctype html><p>maintenance</p>");
        if (settings.scenario === "silent") return; // never answered; stop() ends the connection
        const text = manifest();
        if (settings.scenario === "huge-chunked") {
          res.writeHead(200, { "Content-Type": "application/json" });
          for (let at = 0; at < text.length; at += 64 * 1024) res.write(text.slice(at, at + 64 * 1024));
          return res.end();
        }
        if (settings.scenario === "stall") {
          res.writeHead(200, { "Content-Type": "application/json", "Content-Length": Buffer.byteLength(text) });
          return res.write(text.slice(0, 10)); // nothing more, ever
        }
        if (settings.scenario === "trickle") {
          res.writeHead(200, { "Content-Type": "application/json", "Content-Length": Buffer.byteLength(text) });
          return trickle(res, Buffer.from(text));
        }
        return res.writeHead(200, { "Content-Type": "application/json" }).end(text);
      }
      if (req.url.startsWith("/pkg/") || req.url.startsWith("/final/pkg/")) {
        sendPackage(req, res).catch(() => req.socket.destroy());
        return;
      }
      res.writeHead(404).end();
    };

    const certName = settings.certificate === "wrong-host" ? "wrong-host" : "server";
    const secure = track(
      https.createServer(
        {
          key: readFileSync(path.join(dir, `${certName}.key`)),
          cert: readFileSync(path.join(dir, `${certName}.pem`)),
        },
        handle("https"),
      ),
    );
    const plain = track(http.createServer(handle("http")));
    // Takes every connection and never says a word: a TLS handshake there never completes.
    const silent = track(net.createServer(() => {}));
    origin = `https://127.0.0.1:${await listen(secure)}`;
    plainOrigin = `http://127.0.0.1:${await listen(plain)}`;
    silentOrigin = `https://127.0.0.1:${await listen(silent)}`;

    const caFile = path.join(dir, "ca.pem");
    const rig = {
      dir,
      origin,
      plainOrigin,
      silentOrigin,
      manifestUrl: `${origin}${MANIFEST_PATH}`,
      caFile,
      otherCaFile: path.join(dir, "other-ca.pem"),
      pubkey,
      packages,
      requests,
      get env() {
        return {
          TARVO_UPDATE_MANIFEST_URL: rig.manifestUrl,
          TARVO_UPDATE_CA_FILE: caFile,
          TARVO_UPDATE_PUBKEY: pubkey,
          TARVO_UPDATE_IDLE_SECONDS: String(settings.idleSeconds),
          TARVO_UPDATE_MANIFEST_SECONDS: String(settings.manifestSeconds),
          TARVO_UPDATE_MIN_BYTES_PER_SECOND: String(settings.minBytesPerSecond),
          TARVO_UPDATE_MAX_BYTES: String(settings.maxBytes),
          TARVO_UPDATE_MANIFEST_MAX_BYTES: String(settings.manifestMaxBytes),
        };
      },
      set(changes) {
        settings = { ...settings, ...changes };
      },
      async stop() {
        for (const socket of sockets) socket.destroy();
        await Promise.all(servers.map((s) => new Promise((resolve) => s.close(() => resolve()))));
        rmSync(dir, { recursive: true, force: true });
      },
    };
    return rig;
  } catch (e) {
    for (const s of servers) s.close();
    rmSync(dir, { recursive: true, force: true });
    throw e;
  }
}
