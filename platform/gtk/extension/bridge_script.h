#pragma once

namespace tarvo::platform::gtk::extension {

// Runs once per new document of a local page's top frame. It is a function of the native
// `post(nameJson, argsJson, settle)`, which it keeps to itself: the page sees only what it defines.
inline constexpr const char* kBridgeScript = R"JS((function (post) {
  'use strict';
  const callbacks = new Map();

  function newCallbackId() {
    const words = new Uint32Array(1);
    do {
      crypto.getRandomValues(words);
    } while (words[0] === 0 || callbacks.has(words[0]));
    return words[0];
  }

  function transformCallback(fn, once = false) {
    const id = newCallbackId();
    callbacks.set(id, { fn, once: Boolean(once) });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function deliver(id, data) {
    const entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    entry.fn(data);
  }

  // The arguments as JSON text. The name travels as JSON too: as a C string it would end at its first
  // NUL byte.
  function send(cmd, argsJson) {
    return new Promise((resolve, reject) => {
      post(JSON.stringify(String(cmd)), argsJson, (ok, answer) => {
        let value;
        try {
          value = JSON.parse(answer);
        } catch (e) {
          value = answer;
        }
        (ok ? resolve : reject)(value);
      });
    });
  }

  function invoke(cmd, args = {}) {
    let text;
    try {
      text = JSON.stringify(args === undefined ? {} : args);
    } catch (e) {
      return Promise.reject(e);
    }
    return send(cmd, text === undefined ? '{}' : text);
  }

  // For a caller that has written the arguments itself (the page's own client does, once, as it
  // makes every text one the host can read): a second writing would cost as much again. JSON text
  // never holds a NUL byte, and as a C string the text would end at the first one, what came before
  // it read as the whole: such a text is refused as the host refuses any that is not JSON.
  function invokeJson(cmd, argsJson = '{}') {
    const text = String(argsJson);
    if (text.includes('\0')) return Promise.reject('invalid args: the arguments are not JSON');
    return send(cmd, text);
  }

  const bridge = {};
  for (const [name, value] of [['invoke', invoke], ['invokeJson', invokeJson],
                               ['transformCallback', transformCallback], ['unregisterCallback', unregisterCallback]]) {
    Object.defineProperty(bridge, name, { value, enumerable: true });
  }
  Object.defineProperty(bridge, '__deliver', { value: deliver });
  Object.defineProperty(window, '__TARVO__', { value: Object.freeze(bridge) });
  Object.defineProperty(window, '__TARVO_DESKTOP__', { value: true });

  // Listens first (the window, capturing, installed before any page script) and keeps the drag
  // press for itself: the press moves the window, so the page's own listeners (an open pop-up's
  // outside-press handling among them) never see it.
  window.addEventListener('mousedown', (event) => {
    const target = event.target;
    if (event.button !== 0 || !(target instanceof Element)) return;
    if (target.getAttribute('data-tarvo-drag-region') !== 'true') return;
    // A control keeps its own press even when it is marked.
    if (target.matches('a[href], button, input, select, textarea, [role="button"]')) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    const command = event.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging';
    invoke(command, { label: 'main' }).catch(() => {});
  }, true);
}))JS";

}  // namespace tarvo::platform::gtk::extension
