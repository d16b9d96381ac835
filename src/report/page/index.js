/* The drives folder's index: the drives at each track under that track with
 * its best lap ever, then the others, newest first, each linked to its
 * report. Names and times go into the page as text only. */
(function () {
  "use strict";

  var K = KantrelPage;
  var pad = K.pad, isNum = K.isNum, clock3 = K.clock3, clock = K.clock, el = K.el, localUrl = K.localUrl;

  var D = JSON.parse(document.getElementById("drives-data").textContent);
  var drives = Array.isArray(D.drives) ? D.drives.filter(function (d) { return d && typeof d === "object"; }) : [];
  var tracks = Array.isArray(D.tracks) ? D.tracks.filter(function (t) { return t && typeof t === "object"; }) : [];

  function str(v) {
    return typeof v === "string" ? v : "";
  }

  function driveLink(d) {
    var url = localUrl(d.report);
    if (!url) return el("span", "drive-name", str(d.name));
    var a = el("a", "drive-name", str(d.name));
    a.setAttribute("href", url);
    return a;
  }

  var COLUMNS = ["Drive", "Date", "Start", "Duration", "Distance", "Laps", "Best lap", "Theoretical best", ""];

  function table(t, list, bestDrive) {
    var head = document.createElement("tr");
    COLUMNS.forEach(function (c) { head.appendChild(el("th", null, c)); });
    var thead = document.createElement("thead");
    thead.appendChild(head);
    t.appendChild(thead);
    var tbody = document.createElement("tbody");
    list.forEach(function (d) {
      var tr = document.createElement("tr");
      tr.setAttribute("data-drive", str(d.name));
      if (bestDrive !== null && d.name === bestDrive) tr.classList.add("best");
      var name = document.createElement("td");
      name.appendChild(driveLink(d));
      tr.appendChild(name);
      var m = /^(\d{4})\/(\d{2})\/(\d{2})[ T](\d{2}:\d{2}:\d{2})/.exec(str(d.start));
      tr.appendChild(el("td", "date", m ? m[1] + "-" + m[2] + "-" + m[3] : str(d.start)));
      tr.appendChild(el("td", "start", m ? m[4] : ""));
      tr.appendChild(el("td", "duration", clock(d.duration_s)));
      tr.appendChild(el("td", "distance", isNum(d.distance_m) ? (d.distance_m / 1000).toFixed(2) + " km" : ""));
      tr.appendChild(el("td", "laps", isNum(d.laps) ? String(d.laps) : ""));
      tr.appendChild(el("td", "best-lap", clock3(d.best_lap_s)));
      tr.appendChild(el("td", "theoretical-best", clock3(d.theoretical_best_s)));
      tr.appendChild(el("td", "kept", d.kept === true ? "kept" : ""));
      tbody.appendChild(tr);
    });
    t.appendChild(tbody);
  }

  function newestFirst(a, b) {
    var sa = str(a.start), sb = str(b.start);
    return sa < sb ? 1 : sa > sb ? -1 : 0;
  }

  document.getElementById("folder").textContent = str(D.folder);
  document.title = str(D.folder) ? "Drives \u2014 " + str(D.folder) : "Drives";
  document.getElementById("counts").textContent = drives.length === 1 ? "1 drive" : drives.length + " drives";
  document.getElementById("no-drives").hidden = drives.length > 0;

  var byName = new Map();
  drives.forEach(function (d) { byName.set(d.name, d); });
  var placed = new Set();
  var box = document.getElementById("tracks");
  tracks.slice().sort(function (a, b) { return (a.track || 0) - (b.track || 0); }).forEach(function (t) {
    var list = drives.filter(function (d) { return d.track === t.track; }).sort(newestFirst);
    if (!list.length) return;
    var section = el("section", "track");
    section.setAttribute("data-track", String(t.track));
    section.appendChild(el("h2", null, "Track " + t.track));
    var best = el("p", "track-best");
    if (isNum(t.best_lap_s)) {
      best.appendChild(document.createTextNode("Best lap ever: "));
      best.appendChild(el("strong", "track-best-time", clock3(t.best_lap_s)));
      var bestDrive = byName.get(t.best_drive);
      if (bestDrive) {
        best.appendChild(document.createTextNode(" in "));
        best.appendChild(driveLink(bestDrive));
      }
    } else {
      best.textContent = "No timed lap yet.";
    }
    section.appendChild(best);
    var line = t.line;
    if (line && Array.isArray(line.a) && Array.isArray(line.b) && isNum(line.a[0]) && isNum(line.a[1]) && isNum(line.b[0]) && isNum(line.b[1])) {
      section.appendChild(el("p", "hint", "Start/finish line near " + ((line.a[0] + line.b[0]) / 2).toFixed(5) + ", " +
        ((line.a[1] + line.b[1]) / 2).toFixed(5)));
    }
    var wrap = el("div", "scroll");
    var t2 = el("table", "drives");
    table(t2, list, typeof t.best_drive === "string" ? t.best_drive : null);
    wrap.appendChild(t2);
    section.appendChild(wrap);
    box.appendChild(section);
    list.forEach(function (d) { placed.add(d); });
  });

  var others = drives.filter(function (d) { return !placed.has(d); }).sort(newestFirst);
  if (others.length) {
    document.getElementById("other").hidden = false;
    table(document.getElementById("other-drives"), others, null);
  }
  document.body.dataset.ready = "1";
})();
