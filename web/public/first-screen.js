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
