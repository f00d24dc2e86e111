// Runs before the first paint, right after the static first screen, so the page starts on the screen the
// App draws first: the loading screen when a session is stored (the token read as the API client reads
// it: session storage first, then local storage), else the sign-in card with the remember-me box as the
// last choice left it (the session store's reading: its flag, else whether a token lies in local storage).
(function () {
  try {
    var tokenKey = "tarvo_token";
    var stored = sessionStorage.getItem(tokenKey);
    if (stored === null) stored = localStorage.getItem(tokenKey);
    var root = document.getElementById("root");
    if (!root) return;
    if (typeof stored === "string" && stored !== "") {
      var restoring = document.getElementById("first-screen-restoring");
      if (restoring) root.replaceChildren(restoring.content.cloneNode(true));
      return;
    }
    var flag = localStorage.getItem("tarvo_remember_me");
    var remember = flag !== null ? flag === "true" : localStorage.getItem(tokenKey) !== null;
    var box = root.querySelector(".auth-remember__input");
    if (box && remember) box.setAttribute("checked", "");
  } catch (e) {
    // No storage: the App decides once it runs.
  }
})();

// The page's bundle starts after the first paint: the static screen above reaches the screen first,
// instead of waiting for the bundle to be compiled and run (React then takes the painted nodes over,
// so nothing moves). The build turns the bundle's script tag into a preload hint, so it is fetched and
// compiled meanwhile; a frame callback runs just before the engine paints, the task it queues after.
(function () {
  var entry = document.querySelector("link[data-tarvo-entry]");
  if (!entry) return;
  var started = false;
  var start = function () {
    if (started) return;
    started = true;
    var script = document.createElement("script");
    script.type = "module";
    // The preload's fetch is used only by a script of the same credentials mode.
    var cors = entry.getAttribute("crossorigin");
    if (cors !== null) script.setAttribute("crossorigin", cors);
    script.src = entry.href;
    document.head.appendChild(script);
  };
  requestAnimationFrame(function () {
    setTimeout(start, 0);
  });
  // A page that is not drawn (a window not yet shown, say) gets no frames: it starts all the same.
  setTimeout(start, 500);
})();
