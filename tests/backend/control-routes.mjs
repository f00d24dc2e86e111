// HTTP face of the test controls under /__test/; each one calls the same method that Node tests call directly.
import { HttpError, objectBody } from "./http-io.mjs";

function badRequest(fn) {
  try {
    return fn();
  } catch (err) {
    if (err instanceof TypeError || err instanceof RangeError) throw new HttpError(400, err.message);
    throw err;
  }
}

// The live socket's faults (socket-faults.mjs).
const SOCKET_FAULT_ROUTES = {
  "POST /__test/hold-sockets": (controls, body) => {
    const { on } = objectBody(body);
    if (typeof on !== "boolean") throw new HttpError(400, "on must be true or false");
    controls.holdSockets(on);
    return [200, { holding: on }];
  },
  "POST /__test/drop-sockets": (controls, body) => {
    const { on, afterMs = 0 } = objectBody(body);
    if (typeof on !== "boolean") throw new HttpError(400, "on must be true or false");
    badRequest(() => controls.dropSockets(on, afterMs));
    return [200, { dropping: on, afterMs: on ? afterMs : null }];
  },
  "POST /__test/silence-sockets": (controls) => [200, { silenced: controls.silenceSockets() }],
};

const ROUTES = {
  "POST /__test/reset": async (controls) => {
    await controls.reset();
    return [200, { ok: true }];
  },
  "POST /__test/override": (controls, body) => [201, { id: badRequest(() => controls.override(objectBody(body))) }],
  "GET /__test/overrides": (controls) => [200, controls.overrides()],
  "DELETE /__test/overrides": (controls) => {
    controls.clearOverrides();
    return [200, { ok: true }];
  },
  "GET /__test/log": (controls) => [200, controls.log()],
  "POST /__test/clear-log": (controls) => {
    controls.clearLog();
    return [200, { ok: true }];
  },
  "POST /__test/push": (controls, body) => {
    const { channel_id, text } = objectBody(body);
    if (!Number.isInteger(channel_id)) throw new HttpError(400, "channel_id required");
    if (typeof text !== "string") throw new HttpError(400, "text must be a string");
    return [200, { sent: controls.push(channel_id, text) }];
  },
  "POST /__test/close-sockets": (controls, body) => {
    const { code, reason } = objectBody(body);
    return [200, { closed: badRequest(() => controls.closeSockets(code, reason)) }];
  },
  "POST /__test/media": (controls, body) => {
    const { url = null, key = null, secret = null } = objectBody(body);
    badRequest(() => controls.setMedia({ url, key, secret }));
    return [200, { url }];
  },
  "POST /__test/refuse": (controls, body) => {
    const { on } = objectBody(body);
    if (typeof on !== "boolean") throw new HttpError(400, "on must be true or false");
    controls.refuse(on);
    return [200, { refusing: on }];
  },
  "POST /__test/hold-requests": (controls, body) => {
    const { on, method, path } = objectBody(body);
    if (typeof on !== "boolean") throw new HttpError(400, "on must be true or false");
    const only = method === undefined && path === undefined ? null : { method, path };
    return [200, { holding: on, released: badRequest(() => controls.holdRequests(on, only)) }];
  },
  "POST /__test/swallow-requests": (controls, body) => {
    const { on, method, path } = objectBody(body);
    if (typeof on !== "boolean") throw new HttpError(400, "on must be true or false");
    const only = method === undefined && path === undefined ? null : { method, path };
    return [200, { swallowing: on, open: badRequest(() => controls.swallowRequests(on, only)) }];
  },
  "GET /__test/swallowed": (controls) => [200, { open: controls.swallowedOpen() }],
  ...SOCKET_FAULT_ROUTES,
};

// Answers [status, value], or null for an unknown control.
export function handleTestControl(controls, method, path, body) {
  const route = ROUTES[`${method} ${path}`];
  return route ? route(controls, body) : null;
}
