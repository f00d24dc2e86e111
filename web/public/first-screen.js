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
// The first screen is painted with the few rules it needs, inlined by the build; the whole stylesheet
// comes as a print sheet, which holds no paint, and applies at the same moment. The bundle runs once it
// has, so no screen the App draws is ever shown without it.
(function () {
  var entry = document.querySelector("link[data-tarvo-entry]");
  var styles = document.querySelector("link[data-tarvo-styles]");
  if (!entry && !styles) return;
  var started = false;
  var startBundle = function () {
    if (!entry) return;
    var script = document.createElement("script");
    script.type = "module";
    // The preload's fetch is used only by a script of the same credentials mode.
    var cors = entry.getAttribute("crossorigin");
    if (cors !== null) script.setAttribute("crossorigin", cors);
    script.src = entry.href;
    document.head.appendChild(script);
  };
  var start = function () {
    if (started) return;
    started = true;
    if (!styles) return startBundle();
    styles.media = "all";
    // A sheet is there once loaded; until then its load (or its failure, which must not keep the page
    // from starting) says when.
    if (styles.sheet) return startBundle();
    var once = false;
    var loaded = function () {
      if (once) return;
      once = true;
      startBundle();
    };
    styles.addEventListener("load", loaded);
    styles.addEventListener("error", loaded);
  };
  requestAnimationFrame(function () {
    setTimeout(start, 0);
  });
  // A page that is not drawn (a window not yet shown, say) gets no frames: it starts all the same.
  setTimeout(start, 500);
})();
