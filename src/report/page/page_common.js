/* What the drive's page and the drives index both use: number formats as
 * the overlay writes them, elements made with text only, and addresses kept
 * on this machine. Put before each page's own code. */
var KantrelPage = (function () {
  "use strict";

  function pad(v, width) {
    var s = String(v);
    while (s.length < width) s = "0" + s;
    return s;
  }
  function isNum(v) {
    return typeof v === "number" && isFinite(v);
  }
  // hh:mm:ss.mmm, as the overlay writes lap times.
  function clock3(s) {
    if (!isNum(s)) return "";
    var ms = Math.round(Math.abs(s) * 1000);
    return (s < 0 && ms ? "-" : "") + pad(Math.floor(ms / 3600000), 2) + ":" +
      pad(Math.floor(ms / 60000) % 60, 2) + ":" + pad(Math.floor(ms / 1000) % 60, 2) + "." + pad(ms % 1000, 3);
  }
  function clock(s) {
    if (!isNum(s)) return "";
    var sec = Math.round(Math.abs(s));
    return pad(Math.floor(sec / 3600), 2) + ":" + pad(Math.floor(sec / 60) % 60, 2) + ":" + pad(sec % 60, 2);
  }
  function el(tag, className, content) {
    var e = document.createElement(tag);
    if (className) e.className = className;
    if (content !== undefined && content !== null) e.textContent = content;
    return e;
  }
  // A URL from the data is used only if it stays on this machine: relative,
  // or file:///. Anything else would be a request over the network.
  function localUrl(url) {
    if (typeof url !== "string" || url === "") return null;
    if (/^[\\/]{2}/.test(url)) return null;
    var scheme = /^([a-zA-Z][a-zA-Z0-9+.\-]*):/.exec(url);
    // file://host/... names another machine
    if (scheme && !/^file:\/\/\//i.test(url)) return null;
    return url;
  }

  return { pad: pad, isNum: isNum, clock3: clock3, clock: clock, el: el, localUrl: localUrl };
})();
