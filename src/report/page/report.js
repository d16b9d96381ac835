/* A drive's report: summary, lap table, traces (dygraphs), track map and
 * video, all from the drive-data JSON. Values from the log reach the page
 * only as text (textContent, attributes, canvas), never as markup: dygraphs
 * writes its labels as HTML, so its labels are made here from numbers. */
(function () {
  "use strict";

  var K = KantrelPage;
  var pad = K.pad, isNum = K.isNum, clock3 = K.clock3, clock = K.clock, el = K.el, localUrl = K.localUrl;

  var D = JSON.parse(document.getElementById("drive-data").textContent);
  var T = Array.isArray(D.t_s) ? D.t_s : [];
  var N = T.length;

  // ---- formatting ---------------------------------------------------------

  // Seconds with milliseconds, rounded the same way as clock3.
  function fixed3(s) {
    var ms = Math.round(Math.abs(s) * 1000);
    return (s < 0 && ms ? "-" : "") + Math.floor(ms / 1000) + "." + pad(ms % 1000, 3);
  }
  function signed3(s) {
    return (Math.round(s * 1000) < 0 ? "" : "+") + fixed3(s);
  }
  function minSec(s) {
    var neg = s < 0;
    var ds = Math.round(Math.abs(s) * 10);
    return (neg ? "-" : "") + Math.floor(ds / 600) + ":" + pad(Math.floor(ds / 10) % 60, 2) + "." + (ds % 10);
  }
  function dash(text) {
    return text === "" ? "\u2014" : text;
  }
  function sameMs(a, b) {
    return Math.round(a * 1000) === Math.round(b * 1000);
  }
  // Lap numbers appear in dygraphs' labels (written as HTML): only digits.
  function lapLabel(lap) {
    return "Lap " + String(Math.floor(Number(lap)));
  }
  function text(id, value) {
    var node = document.getElementById(id);
    if (node) node.textContent = value;
  }


  // ---- the data -----------------------------------------------------------

  var laps = Array.isArray(D.laps) ? D.laps.filter(function (l) { return l && isNum(l.lap); }) : [];
  var lapByNumber = new Map();
  laps.forEach(function (l) { lapByNumber.set(l.lap, l); });
  var columns = Array.isArray(D.columns) ? D.columns : [];
  var values = Array.isArray(D.values) ? D.values : [];
  var columnByKey = new Map();
  columns.forEach(function (c, k) {
    if (c && !columnByKey.has(c.key)) columnByKey.set(c.key, k);
  });
  var hasValues = columns.map(function (c, k) {
    var v = values[k];
    if (!Array.isArray(v)) return false;
    for (var i = 0; i < v.length; i++) if (isNum(v[i])) return true;
    return false;
  });

  var lat = Array.isArray(D.lat) ? D.lat : null;
  var lon = Array.isArray(D.lon) ? D.lon : null;
  var hasGps = false;
  if (lat && lon) {
    for (var g0 = 0; g0 < N; g0++) {
      if (isNum(lat[g0]) && isNum(lon[g0])) { hasGps = true; break; }
    }
  }
  var lapDist = hasGps && Array.isArray(D.lap_distance_m) ? D.lap_distance_m : null;
  var lapOfRow = Array.isArray(D.lap_of_row) ? D.lap_of_row : null;

  // Each lap's rows that have a distance from the line, in one pass.
  var lapRows = new Map();
  if (lapDist && lapOfRow) {
    var collect = new Map();
    for (var i0 = 0; i0 < N; i0++) {
      var L0 = lapOfRow[i0];
      if (L0 > 0 && isNum(lapDist[i0]) && lapByNumber.has(L0)) {
        var list = collect.get(L0);
        if (!list) collect.set(L0, list = []);
        list.push(i0);
      }
    }
    collect.forEach(function (rows, L) {
      if (rows.length < 2) return;
      for (var j = 1; j < rows.length; j++) {
        if (lapDist[rows[j]] < lapDist[rows[j - 1]]) {
          rows.sort(function (a, b) { return lapDist[a] - lapDist[b]; });
          break;
        }
      }
      lapRows.set(L, rows);
    });
  }
  var byDistance = lapRows.size > 0;
  var video = D.video && localUrl(D.video.src) ? D.video : null;
  var videoOffset = video && isNum(video.offset_s) ? video.offset_s : 0;

  // The stretch that the traces show: one lap against distance, or the
  // whole drive against time. rows: the log's rows in the order of x, the
  // chart's x of each.
  function lapStretch(L) {
    var rows = lapRows.get(L);
    var x = new Float64Array(rows.length);
    for (var j = 0; j < rows.length; j++) x[j] = lapDist[rows[j]];
    return { lap: L, rows: rows, x: x };
  }
  var driveStretchCache = null;
  function driveStretch() {
    if (!driveStretchCache) {
      var rows = new Int32Array(N);
      var x = new Float64Array(N);
      for (var j = 0; j < N; j++) { rows[j] = j; x[j] = T[j]; }
      driveStretchCache = { lap: 0, rows: rows, x: x };
    }
    return driveStretchCache;
  }

  // The first index whose x is greater than v (x sorted).
  function upper(x, v) {
    var lo = 0, hi = x.length;
    while (lo < hi) {
      var mid = (lo + hi) >> 1;
      if (x[mid] <= v) lo = mid + 1; else hi = mid;
    }
    return lo;
  }
  // A row quantity (time, latitude...) of a stretch at x, interpolated
  // between its neighbouring rows; null outside the stretch.
  function atX(stretch, arr, v) {
    var x = stretch.x, n = x.length;
    if (!n || v < x[0] || v > x[n - 1]) return null;
    var j = upper(x, v);
    if (j >= n) return arr[stretch.rows[n - 1]];
    var a = stretch.rows[j - 1], b = stretch.rows[j];
    var va = arr[a], vb = arr[b];
    if (!isNum(va)) return isNum(vb) ? vb : null;
    if (!isNum(vb) || x[j] === x[j - 1]) return va;
    return va + (vb - va) * (v - x[j - 1]) / (x[j] - x[j - 1]);
  }

  // ---- summary ------------------------------------------------------------

  function fillSummary() {
    var name = typeof D.name === "string" ? D.name : "";
    text("drive-name", name);
    document.title = name ? "Drive " + name : "Drive";
    var start = typeof D.start === "string" ? D.start : "";
    var m = /^(\d{4})\/(\d{2})\/(\d{2})[ T](\d{2}:\d{2}:\d{2})/.exec(start);
    text("summary-date", dash(m ? m[1] + "-" + m[2] + "-" + m[3] : start));
    text("summary-start", dash(m ? m[4] : ""));
    text("summary-duration", dash(clock(D.duration_s)));
    text("summary-distance", isNum(D.distance_m) ? (D.distance_m / 1000).toFixed(2) + " km" : "\u2014");
    var timed = laps.filter(function (l) { return isNum(l.time_s) && !l.untimed; }).length;
    text("summary-laps", laps.length === timed ? String(laps.length) : laps.length + " (" + timed + " timed)");
    var best = lapByNumber.get(D.best_lap);
    text("summary-best", best && isNum(best.time_s) ? clock3(best.time_s) + " (lap " + best.lap + ")" : "\u2014");
    text("theoretical-best", dash(clock3(D.theoretical_best_s)));
    text("summary-top", isNum(D.top_speed_kmh) ? D.top_speed_kmh.toFixed(1) + " km/h" : "\u2014");
    var line = D.line;
    if (line && Array.isArray(line.a) && Array.isArray(line.b)) {
      var pt = function (p) { return Number(p[0]).toFixed(6) + ", " + Number(p[1]).toFixed(6); };
      text("summary-line", pt(line.a) + " \u2013 " + pt(line.b) +
        (line.source === "log" ? " (found from the drive)" : line.source === "configuration" ? " (configured)" : ""));
    } else {
      text("summary-line", "none");
    }
  }

  // ---- lap table ----------------------------------------------------------

  var sectorCount = isNum(D.sector_count) ? Math.max(0, Math.floor(D.sector_count)) : 0;
  var lapRowEls = new Map();

  function fillLaps() {
    var head = document.getElementById("laps-head");
    var before = head.children[3];
    for (var k = 1; k <= sectorCount; k++) {
      var th = el("th", "sector", "S" + k);
      head.insertBefore(th, before);
    }
    var tbody = document.querySelector("#laps tbody");
    var best = lapByNumber.get(D.best_lap);
    var bestTime = best && isNum(best.time_s) ? best.time_s : null;
    var bestSectors = Array.isArray(D.best_sectors_s) ? D.best_sectors_s : [];
    var bestLapSectors = best && Array.isArray(best.sectors_s) ? best.sectors_s : [];
    document.getElementById("no-laps").hidden = laps.length > 0;
    document.querySelector("#laps-box .scroll").hidden = laps.length === 0;
    document.querySelector("#laps-box .key").hidden = laps.length === 0 || sectorCount === 0;
    laps.forEach(function (l) {
      var tr = document.createElement("tr");
      tr.setAttribute("data-lap", String(l.lap));
      if (isNum(l.distance_m)) tr.setAttribute("data-distance-m", String(l.distance_m));
      tr.tabIndex = 0;
      var timed = isNum(l.time_s) && !l.untimed;
      if (best && l.lap === best.lap) tr.classList.add("best");
      if (!timed) tr.classList.add("untimed");
      tr.appendChild(el("td", "lap-number", String(l.lap)));
      // A lap the drive ended in has no time either, but lost none to an outage.
      tr.appendChild(el("td", "lap-time", timed ? clock3(l.time_s) : (l.complete === false ? "unfinished" : "untimed")));
      var gap = "";
      if (timed && bestTime !== null && !(best && l.lap === best.lap)) gap = signed3(l.time_s - bestTime);
      tr.appendChild(el("td", "lap-gap", gap));
      var sectors = Array.isArray(l.sectors_s) ? l.sectors_s : [];
      for (var k = 1; k <= sectorCount; k++) {
        var s = sectors[k - 1];
        var td = el("td", "sector", isNum(s) ? fixed3(s) : "");
        td.setAttribute("data-sector", String(k));
        if (isNum(s)) {
          if (isNum(bestSectors[k - 1]) && sameMs(s, bestSectors[k - 1])) td.classList.add("sector-best");
          else if (isNum(bestLapSectors[k - 1]) && s < bestLapSectors[k - 1] && !sameMs(s, bestLapSectors[k - 1])) td.classList.add("sector-faster");
        }
        tr.appendChild(td);
      }
      tr.appendChild(el("td", "speed", isNum(l.top_kmh) ? l.top_kmh.toFixed(1) : ""));
      tr.appendChild(el("td", "speed", isNum(l.low_kmh) ? l.low_kmh.toFixed(1) : ""));
      var cell = el("td", "compare");
      if (lapRows.has(l.lap)) {
        var button = el("button", "ref-button", "Reference");
        button.type = "button";
        button.title = "Compare the traces against this lap";
        button.addEventListener("click", function (ev) {
          ev.stopPropagation();
          setReference(l.lap);
        });
        cell.appendChild(button);
      }
      tr.appendChild(cell);
      tr.addEventListener("click", function () { lapClicked(l); });
      tr.addEventListener("keydown", function (ev) {
        if (ev.key === "Enter" || ev.key === " ") { ev.preventDefault(); lapClicked(l); }
      });
      tbody.appendChild(tr);
      lapRowEls.set(l.lap, tr);
    });
  }

  function lapClicked(l) {
    if (lapRows.has(l.lap) && state.chosen !== l.lap) chooseLap(l.lap);
    if (videoEl && isNum(l.start_s)) seekVideo(l.start_s);
  }

  function markLapRows() {
    lapRowEls.forEach(function (tr, L) {
      tr.classList.toggle("chosen", L === state.chosen);
      tr.classList.toggle("reference", L === state.reference && state.reference !== state.chosen);
    });
  }

  // ---- traces -------------------------------------------------------------

  // The charts always shown (when the drive has the column), then any other
  // column on request. Speed puts the GPS's and the ECU's together.
  var STANDARD = [
    { keys: ["gps_speed", "vehicle"], names: ["GPS", "ECU"], unit: "km/h" },
    { keys: ["rpm"] },
    { keys: ["throttle"] },
    { keys: ["gear"], step: true },
    { keys: ["boost"] }
  ];
  var COLORS = { chosen: ["#c62828", "#ef8f00"], reference: ["#1565c0", "#7b1fa2"] };

  var standardColumns = new Set();
  var chartPlans = [];
  STANDARD.forEach(function (s) {
    var cols = [], names = [];
    s.keys.forEach(function (key, i) {
      var k = columnByKey.get(key);
      if (k !== undefined && hasValues[k]) { cols.push(k); names.push(s.names ? s.names[i] : ""); }
      if (k !== undefined) standardColumns.add(k);
    });
    if (cols.length) chartPlans.push({ columns: cols, names: names, step: !!s.step });
  });
  var extraColumns = [];
  columns.forEach(function (c, k) {
    if (!standardColumns.has(k) && hasValues[k]) extraColumns.push(k);
  });
  var extraShown = new Set();

  var state = { chosen: 0, reference: null, charts: [], sync: null, stretch: null, refStretch: null, zoom: null };

  function defaultLaps() {
    var best = lapRows.has(D.best_lap) ? D.best_lap : null;
    var timed = laps.filter(function (l) { return lapRows.has(l.lap) && isNum(l.time_s) && !l.untimed && l.lap !== best; });
    timed.sort(function (a, b) { return a.time_s - b.time_s; });
    var chosen = timed.length ? timed[0].lap : best;
    if (chosen === null) {
      var any = laps.filter(function (l) { return lapRows.has(l.lap); });
      chosen = any.length ? any[0].lap : 0;
    }
    return { chosen: chosen, reference: best !== null ? best : chosen || null };
  }

  function fillControls() {
    var lapChoice = document.getElementById("lap-choice");
    var refChoice = document.getElementById("ref-choice");
    laps.forEach(function (l) {
      if (!lapRows.has(l.lap)) return;
      var label = "Lap " + l.lap + (isNum(l.time_s) && !l.untimed ? " \u2014 " + clock3(l.time_s)
                                    : l.complete === false ? " \u2014 unfinished" : " \u2014 untimed");
      var o1 = el("option", null, label);
      o1.value = String(l.lap);
      lapChoice.appendChild(o1);
      var o2 = el("option", null, label);
      o2.value = String(l.lap);
      refChoice.appendChild(o2);
    });
    var whole = el("option", null, "Whole drive (against time)");
    whole.value = "0";
    lapChoice.appendChild(whole);
    if (!byDistance) {
      document.getElementById("lap-control").hidden = true;
      document.getElementById("ref-control").hidden = true;
    }
    lapChoice.addEventListener("change", function () { chooseLap(Number(lapChoice.value)); });
    refChoice.addEventListener("change", function () { setReference(Number(refChoice.value)); });
    document.getElementById("unzoom").addEventListener("click", function () {
      state.charts.forEach(function (g) { g.updateOptions({ dateWindow: null }); });
      state.zoom = null;
      scheduleMap();
    });

    var list = document.getElementById("channel-list");
    if (!extraColumns.length) document.getElementById("channels").hidden = true;
    extraColumns.forEach(function (k) {
      var label = el("label", "channel");
      var box = document.createElement("input");
      box.type = "checkbox";
      box.value = String(k);
      box.addEventListener("change", function () {
        if (box.checked) extraShown.add(k); else extraShown.delete(k);
        buildCharts();
      });
      label.appendChild(box);
      label.appendChild(document.createTextNode(" " + String(columns[k].name)));
      list.appendChild(label);
    });
  }

  // The map's colour: speed (the GPS's, else the ECU's) or any column.
  function fillMapControls() {
    var mapChannel = document.getElementById("map-channel");
    columns.forEach(function (c, k) {
      if (!hasValues[k]) return;
      var o = el("option", null, String(c.name));
      o.value = String(k);
      mapChannel.appendChild(o);
    });
    var speedCol = columnByKey.has("gps_speed") && hasValues[columnByKey.get("gps_speed")] ? columnByKey.get("gps_speed")
      : columnByKey.has("vehicle") && hasValues[columnByKey.get("vehicle")] ? columnByKey.get("vehicle") : undefined;
    if (speedCol !== undefined) mapChannel.value = String(speedCol);
    mapState.column = speedCol !== undefined ? speedCol : (mapChannel.value !== "" ? Number(mapChannel.value) : null);
    mapChannel.addEventListener("change", function () {
      mapState.column = Number(mapChannel.value);
      scheduleMap();
    });
  }

  function syncControls() {
    var lapChoice = document.getElementById("lap-choice");
    var refChoice = document.getElementById("ref-choice");
    lapChoice.value = String(state.chosen);
    if (state.reference !== null) refChoice.value = String(state.reference);
    refChoice.disabled = state.chosen === 0;
    markLapRows();
  }

  function chooseLap(L) {
    if (L !== 0 && !lapRows.has(L)) return;
    state.chosen = L;
    state.zoom = null;
    buildCharts();
  }
  function setReference(L) {
    if (!lapRows.has(L)) return;
    state.reference = L;
    // from the whole drive back to laps
    if (state.chosen === 0) state.chosen = defaultLaps().chosen;
    state.zoom = null;
    buildCharts();
  }

  // The rows of the chosen lap and of the reference merged by x, so that
  // every chart has the same x values (the synchronizer matches the cursor
  // by exact x).
  function mergeStretches(a, b) {
    var na = a.x.length, nb = b ? b.x.length : 0;
    var n = na + nb;
    var gx = new Float64Array(n), ga = new Int32Array(n), gb = new Int32Array(n);
    var i = 0, j = 0, m = 0;
    while (i < na || j < nb) {
      if (j >= nb || (i < na && a.x[i] <= b.x[j])) {
        gx[m] = a.x[i]; ga[m] = a.rows[i]; gb[m] = -1; i++;
      } else {
        gx[m] = b.x[j]; ga[m] = -1; gb[m] = b.rows[j]; j++;
      }
      m++;
    }
    return { x: gx, a: ga, b: gb, n: n };
  }

  // Chosen lap's time minus the reference's at each x of the grid; each
  // lap's time at a distance interpolated between its own rows.
  function timeDifference(grid, a, b) {
    var out = new Array(grid.n);
    var la = lapByNumber.get(a.lap), lb = lapByNumber.get(b.lap);
    var ia = 0, ib = 0;
    for (var m = 0; m < grid.n; m++) {
      var v = grid.x[m];
      out[m] = null;
      if (v < a.x[0] || v > a.x[a.x.length - 1] || v < b.x[0] || v > b.x[b.x.length - 1]) continue;
      while (ia < a.x.length - 1 && a.x[ia + 1] < v) ia++;
      while (ib < b.x.length - 1 && b.x[ib + 1] < v) ib++;
      var ta = interp(a, ia, v), tb = interp(b, ib, v);
      if (ta !== null && tb !== null) out[m] = (ta - la.start_s) - (tb - lb.start_s);
    }
    return out;
  }
  function interp(s, j, v) {
    var x0 = s.x[j], t0 = T[s.rows[j]];
    if (j + 1 >= s.x.length || v <= x0) return t0;
    var x1 = s.x[j + 1], t1 = T[s.rows[j + 1]];
    if (x1 === x0) return t0;
    return t0 + (t1 - t0) * (v - x0) / (x1 - x0);
  }

  function formatX(v) {
    return byDistanceNow() ? Math.round(v) + " m" : minSec(v);
  }
  function formatXAxis(v) {
    return byDistanceNow() ? String(Math.round(v)) : minSec(v).replace(/\.\d$/, "");
  }
  function byDistanceNow() {
    return state.chosen !== 0;
  }
  function formatValue(v) {
    if (!isNum(v)) return "";
    var a = Math.abs(v);
    return a >= 100 ? v.toFixed(0) : a >= 10 ? v.toFixed(1) : v.toFixed(2);
  }

  function buildCharts() {
    // The charts go with their synchronizer (detaching it first would only
    // redraw each of them once more).
    state.sync = null;
    state.charts.forEach(function (g) { g.destroy(); });
    state.charts = [];
    var box = document.getElementById("traces");
    while (box.firstChild) box.removeChild(box.firstChild);

    var stretch = state.chosen === 0 ? driveStretch() : lapStretch(state.chosen);
    var ref = state.chosen !== 0 && state.reference !== null && state.reference !== state.chosen && lapRows.has(state.reference)
      ? lapStretch(state.reference) : null;
    state.stretch = stretch;
    state.refStretch = ref;
    var grid = mergeStretches(stretch, ref);
    state.grid = grid;
    lastFollowRow = -1;
    box.setAttribute("data-axis", state.chosen === 0 ? "time" : "distance");
    text("traces-axis", state.chosen === 0
      ? "Against time from the start of the drive (min:s)."
      : "Against distance from the start/finish line (m)" + (ref ? "; dashed: " + lapLabel(ref.lap).toLowerCase() + "." : "."));

    var plans = chartPlans.slice();
    extraColumns.forEach(function (k) {
      if (extraShown.has(k)) plans.push({ columns: [k], names: [""], step: false });
    });

    if (grid.n >= 2) {
      plans.forEach(function (plan) { addChart(box, plan, grid, stretch, ref); });
      if (ref) addDifferenceChart(box, grid, stretch, ref);
    } else {
      box.appendChild(el("p", "hint", "Too few rows to draw."));
    }
    if (state.charts.length >= 2) {
      state.sync = Dygraph.synchronize(state.charts, { zoom: true, selection: true, range: false });
    }
    syncControls();
    scheduleMap();
    if (videoEl && !videoEl.paused) followVideo();
  }

  function chartFrame(box, title) {
    var wrap = el("div", "chart");
    var head = el("div", "chart-head");
    head.appendChild(el("h3", "chart-title", title));
    var legend = el("div", "chart-legend");
    head.appendChild(legend);
    wrap.appendChild(head);
    var plot = el("div", "plot");
    wrap.appendChild(plot);
    box.appendChild(wrap);
    return { plot: plot, legend: legend };
  }

  function chartOptions(labels, legend, extra) {
    var o = {
      labels: labels,
      labelsDiv: legend,
      legend: "always",
      connectSeparatedPoints: !!state.refStretch,
      strokeWidth: 1.5,
      highlightCircleSize: 3,
      axisLabelFontSize: 12,
      xRangePad: 0,
      yRangePad: 6,
      drawAxesAtZero: false,
      // follows its box when the page's width changes without a window
      // resize (a scroll bar coming or going)
      resizable: "passive",
      axes: {
        x: { valueFormatter: formatX, axisLabelFormatter: formatXAxis, pixelsPerLabel: 60 },
        y: { valueFormatter: formatValue, axisLabelWidth: 44 }
      },
      highlightCallback: onHighlight,
      drawCallback: onDraw,
      interactionModel: TOUCH_MODEL
    };
    for (var key in extra) o[key] = extra[key];
    return o;
  }

  function addChart(box, plan, grid, stretch, ref) {
    var title = plan.columns.map(function (k) { return String(columns[k].name); }).join(" \u00b7 ");
    var frame = chartFrame(box, title);
    var cols = plan.columns;
    var labels = ["x"], colors = [], series = {};
    var mine = state.chosen === 0 ? "Drive" : lapLabel(stretch.lap);
    cols.forEach(function (k, i) {
      var l = (plan.names[i] ? plan.names[i] + " " : "") + mine;
      labels.push(l);
      colors.push(COLORS.chosen[i % 2]);
    });
    if (ref) {
      cols.forEach(function (k, i) {
        var l = (plan.names[i] ? plan.names[i] + " " : "") + lapLabel(ref.lap) + " ref";
        labels.push(l);
        colors.push(COLORS.reference[i % 2]);
        series[l] = { strokePattern: [5, 3] };
      });
    }
    var colValues = cols.map(function (k) { return values[k]; });
    var nc = cols.length;
    var rows = new Array(grid.n);
    for (var m = 0; m < grid.n; m++) {
      var r = new Array(1 + nc * (ref ? 2 : 1));
      r[0] = grid.x[m];
      var a = grid.a[m], b = grid.b[m];
      for (var c = 0; c < nc; c++) {
        var va = a >= 0 ? colValues[c][a] : null;
        r[1 + c] = isNum(va) ? va : null;
        if (ref) {
          var vb = b >= 0 ? colValues[c][b] : null;
          r[1 + nc + c] = isNum(vb) ? vb : null;
        }
      }
      rows[m] = r;
    }
    var g = new Dygraph(frame.plot, rows, chartOptions(labels, frame.legend, {
      colors: colors, series: series, stepPlot: plan.step
    }));
    state.charts.push(g);
  }

  function addDifferenceChart(box, grid, stretch, ref) {
    var frame = chartFrame(box, "Time difference (s), " + lapLabel(stretch.lap).toLowerCase() + " minus " + lapLabel(ref.lap).toLowerCase());
    var diff = timeDifference(grid, stretch, ref);
    var rows = new Array(grid.n);
    for (var m = 0; m < grid.n; m++) rows[m] = [grid.x[m], diff[m]];
    var g = new Dygraph(frame.plot, rows, chartOptions(["x", "Difference"], frame.legend, {
      colors: ["#37474f"], fillGraph: true, fillAlpha: 0.15, connectSeparatedPoints: true,
      axes: {
        x: { valueFormatter: formatX, axisLabelFormatter: formatXAxis, pixelsPerLabel: 60 },
        y: { valueFormatter: function (v) { return isNum(v) ? signed3(v) + " s" : ""; }, axisLabelWidth: 44 }
      }
    }));
    state.charts.push(g);
  }

  // On a touch screen one finger moves the cursor and leaves the page free
  // to scroll (dygraphs' own model pans with it and holds the page still);
  // two fingers pinch to zoom as dygraphs does.
  var BASE_MODEL = Dygraph.defaultInteractionModel;
  var TOUCH_MODEL = {};
  Object.keys(BASE_MODEL).forEach(function (k) { TOUCH_MODEL[k] = BASE_MODEL[k]; });
  TOUCH_MODEL.touchstart = function (event, g, context) {
    context.pinching = event.touches.length >= 2;
    if (context.pinching) BASE_MODEL.touchstart(event, g, context);
    else touchCursor(event, g);
  };
  TOUCH_MODEL.touchmove = function (event, g, context) {
    if (context.pinching) {
      if (event.touches.length >= 2) BASE_MODEL.touchmove(event, g, context);
    } else {
      touchCursor(event, g);
    }
  };
  TOUCH_MODEL.touchend = function (event, g, context) {
    if (context.pinching && event.touches.length >= 2) BASE_MODEL.touchend(event, g, context);
    if (event.touches.length < 2) context.pinching = false;
  };

  function touchCursor(event, g) {
    var touch = event.touches[0];
    var gx = state.grid ? state.grid.x : null;
    if (!touch || !gx || !gx.length) return;
    var v = g.toDataXCoord(touch.clientX - g.graphDiv.getBoundingClientRect().left);
    var j = Math.min(upper(gx, v), gx.length - 1);
    if (j > 0 && v - gx[j - 1] < gx[j] - v) j--;
    selectX(gx[j]);
    onHighlight(null, gx[j]);
  }

  // The cursor of the chart under the pointer: the map follows, and a
  // paused video is put at that moment.
  function onHighlight(event, x) {
    var s = state.stretch;
    if (!s) return;
    mapState.cursorT = null;
    mapState.cursorX = x;
    drawCursor();
    if (videoEl && videoEl.paused) {
      var t = state.chosen === 0 ? x : atX(s, T, x);
      if (t !== null) seekVideo(t);
    }
  }

  function onDraw(g, initial) {
    if (initial) return;
    var zoom = g.isZoomed("x") ? g.xAxisRange() : null;
    var old = state.zoom;
    if ((zoom === null) !== (old === null) || (zoom && (zoom[0] !== old[0] || zoom[1] !== old[1]))) {
      state.zoom = zoom;
      scheduleMap();
    }
  }

  // Puts the charts' cursor at x (a value of the grid) without calling back.
  function selectX(x) {
    state.charts.forEach(function (g) {
      var r = g.getRowForX(x);
      if (r !== null) g.setSelection(r);
    });
  }

  // ---- map ----------------------------------------------------------------

  var mapState = { column: null, cursorX: null, cursorT: null, projection: null, pending: false };
  var mapCanvas = document.getElementById("map");
  var cursorCanvas = document.getElementById("map-cursor");

  function scheduleMap() {
    if (!hasGps || mapState.pending) return;
    mapState.pending = true;
    requestAnimationFrame(function () {
      mapState.pending = false;
      drawMap();
    });
  }

  // East-west scaled by the cosine of the latitude, so that the shape is
  // true to the ground; fitted into the canvas with one scale for both axes.
  function projection(rows, width, height, margin) {
    var minLat = Infinity, maxLat = -Infinity, minLon = Infinity, maxLon = -Infinity;
    var add = function (la, lo) {
      if (!isNum(la) || !isNum(lo)) return;
      if (la < minLat) minLat = la;
      if (la > maxLat) maxLat = la;
      if (lo < minLon) minLon = lo;
      if (lo > maxLon) maxLon = lo;
    };
    for (var j = 0; j < rows.length; j++) add(lat[rows[j]], lon[rows[j]]);
    if (minLat === Infinity) return null;
    // the lines drawn across the track stay inside the picture
    lines().forEach(function (l) { add(l.a[0], l.a[1]); add(l.b[0], l.b[1]); });
    if (minLat === Infinity) return null;
    var k = Math.cos((minLat + maxLat) / 2 * Math.PI / 180);
    var w = Math.max((maxLon - minLon) * k, 1e-7), h = Math.max(maxLat - minLat, 1e-7);
    var scale = Math.min((width - 2 * margin) / w, (height - 2 * margin) / h);
    var ox = (width - w * scale) / 2, oy = (height - h * scale) / 2;
    return {
      x: function (lo2) { return ox + (lo2 - minLon) * k * scale; },
      y: function (la2) { return height - oy - (la2 - minLat) * scale; }
    };
  }

  // The start/finish line first (when there is one), then the sector lines.
  function lines() {
    var ok = function (l) {
      return l && Array.isArray(l.a) && Array.isArray(l.b) && isNum(l.a[0]) && isNum(l.a[1]) && isNum(l.b[0]) && isNum(l.b[1]);
    };
    var out = ok(D.line) ? [D.line] : [];
    if (Array.isArray(D.sector_lines)) D.sector_lines.forEach(function (l) { if (ok(l)) out.push(l); });
    return out;
  }

  // The map's box takes the drive's shape (between square and twice as wide
  // as high), so that a long course is not drawn small in a tall box.
  function fitMapShape() {
    var minLat = Infinity, maxLat = -Infinity, minLon = Infinity, maxLon = -Infinity;
    for (var i = 0; i < N; i++) {
      var la = lat[i], lo = lon[i];
      if (!isNum(la) || !isNum(lo)) continue;
      if (la < minLat) minLat = la;
      if (la > maxLat) maxLat = la;
      if (lo < minLon) minLon = lo;
      if (lo > maxLon) maxLon = lo;
    }
    var w = (maxLon - minLon) * Math.cos((minLat + maxLat) / 2 * Math.PI / 180), h = maxLat - minLat;
    var ratio = h > 0 ? Math.min(2, Math.max(1, w / h)) : 4 / 3;
    document.getElementById("map-stack").style.aspectRatio = ratio.toFixed(3);
  }

  function colorScale(t) {
    // blue (low) through green and yellow to red (high)
    var hue = 240 * (1 - Math.min(1, Math.max(0, t)));
    return "hsl(" + hue.toFixed(0) + ",85%,45%)";
  }
  var BUCKETS = 32;

  function sizeCanvas(c) {
    var rect = c.getBoundingClientRect();
    var dpr = window.devicePixelRatio || 1;
    var w = Math.max(1, Math.round(rect.width * dpr)), h = Math.max(1, Math.round(rect.height * dpr));
    if (c.width !== w || c.height !== h) { c.width = w; c.height = h; }
    return dpr;
  }

  function drawMap() {
    if (!hasGps) return;
    var dpr = sizeCanvas(mapCanvas);
    sizeCanvas(cursorCanvas);
    var W = mapCanvas.width, H = mapCanvas.height;
    var ctx = mapCanvas.getContext("2d");
    ctx.clearRect(0, 0, W, H);
    var s = state.stretch;
    if (!s) return;
    var proj = projection(s.rows, W, H, 14 * dpr);
    mapState.projection = proj;
    if (!proj) { drawCursor(); return; }

    ctx.lineCap = "round";
    ctx.lineJoin = "round";
    // the reference lap under the chosen one
    if (state.refStretch) {
      ctx.strokeStyle = "rgba(120,120,120,0.45)";
      ctx.lineWidth = 5 * dpr;
      strokePath(ctx, proj, state.refStretch.rows);
    }

    var colValues = mapState.column !== null ? values[mapState.column] : null;
    var lo = Infinity, hi = -Infinity;
    if (colValues) {
      for (var j = 0; j < s.rows.length; j++) {
        var v = colValues[s.rows[j]];
        if (isNum(v)) { if (v < lo) lo = v; if (v > hi) hi = v; }
      }
    }
    var zoom = state.zoom;
    if (zoom) {
      ctx.globalAlpha = 0.25;
      drawColoured(ctx, proj, s, colValues, lo, hi, 3 * dpr, null);
      ctx.globalAlpha = 1;
    }
    drawColoured(ctx, proj, s, colValues, lo, hi, 3 * dpr, zoom);

    lines().forEach(function (l, k) {
      if (k === 0 && l === D.line) drawLine(ctx, proj, l, "#111", 4 * dpr, true);
      else drawLine(ctx, proj, l, "#ff6f00", 3 * dpr, false);
    });
    if (hi >= lo) {
      text("map-legend-low", formatValue(lo));
      text("map-legend-high", formatValue(hi));
    } else {
      text("map-legend-low", "");
      text("map-legend-high", "");
    }
    drawCursor();
  }

  function strokePath(ctx, proj, rows) {
    ctx.beginPath();
    var pen = false;
    for (var j = 0; j < rows.length; j++) {
      var r = rows[j];
      if (!isNum(lat[r]) || !isNum(lon[r])) { pen = false; continue; }
      var px = proj.x(lon[r]), py = proj.y(lat[r]);
      if (pen) ctx.lineTo(px, py); else ctx.moveTo(px, py);
      pen = true;
    }
    ctx.stroke();
  }

  // Segments grouped by colour: one stroke per colour band keeps a whole
  // drive's path (tens of thousands of segments) quick to draw.
  function drawColoured(ctx, proj, s, colValues, lo, hi, width, range) {
    var paths = [];
    for (var b = 0; b < BUCKETS; b++) paths.push(null);
    var plain = [];
    var rows = s.rows, x = s.x;
    var span = hi > lo ? hi - lo : 1;
    var j0 = 0, j1 = rows.length - 1;
    if (range) {
      j0 = Math.max(0, upper(x, range[0]) - 1);
      j1 = Math.min(rows.length - 1, upper(x, range[1]));
    }
    for (var j = j0; j < j1; j++) {
      var r = rows[j], r2 = rows[j + 1];
      if (!isNum(lat[r]) || !isNum(lon[r]) || !isNum(lat[r2]) || !isNum(lon[r2])) continue;
      var seg = [proj.x(lon[r]), proj.y(lat[r]), proj.x(lon[r2]), proj.y(lat[r2])];
      var v = colValues ? colValues[r] : null;
      if (isNum(v)) {
        var bucket = Math.min(BUCKETS - 1, Math.floor((v - lo) / span * BUCKETS));
        (paths[bucket] || (paths[bucket] = [])).push(seg);
      } else {
        plain.push(seg);
      }
    }
    ctx.lineWidth = width;
    var stroke = function (segs, color) {
      ctx.strokeStyle = color;
      ctx.beginPath();
      for (var q = 0; q < segs.length; q++) {
        ctx.moveTo(segs[q][0], segs[q][1]);
        ctx.lineTo(segs[q][2], segs[q][3]);
      }
      ctx.stroke();
    };
    if (plain.length) stroke(plain, "#555");
    for (var bb = 0; bb < BUCKETS; bb++) if (paths[bb]) stroke(paths[bb], colorScale((bb + 0.5) / BUCKETS));
  }

  function drawLine(ctx, proj, line, color, width, checkered) {
    var ax = proj.x(line.a[1]), ay = proj.y(line.a[0]);
    var bx = proj.x(line.b[1]), by = proj.y(line.b[0]);
    ctx.lineWidth = width;
    ctx.strokeStyle = color;
    ctx.setLineDash([]);
    ctx.beginPath(); ctx.moveTo(ax, ay); ctx.lineTo(bx, by); ctx.stroke();
    if (checkered) {
      ctx.strokeStyle = "#fff";
      ctx.setLineDash([width, width]);
      ctx.lineWidth = width / 2;
      ctx.beginPath(); ctx.moveTo(ax, ay); ctx.lineTo(bx, by); ctx.stroke();
      ctx.setLineDash([]);
    }
  }

  // The cursor's place: where the chosen lap (filled) and the reference
  // (hollow) are at the chart's x, or where the video is.
  function drawCursor() {
    if (!hasGps) return;
    var ctx = cursorCanvas.getContext("2d");
    ctx.clearRect(0, 0, cursorCanvas.width, cursorCanvas.height);
    var proj = mapState.projection;
    if (!proj) return;
    var dpr = window.devicePixelRatio || 1;
    var dot = function (la, lo, filled, color) {
      if (!isNum(la) || !isNum(lo)) return;
      ctx.beginPath();
      ctx.arc(proj.x(lo), proj.y(la), 6 * dpr, 0, 2 * Math.PI);
      ctx.lineWidth = 2.5 * dpr;
      ctx.strokeStyle = filled ? "#fff" : color;
      if (filled) { ctx.fillStyle = color; ctx.fill(); }
      ctx.stroke();
    };
    if (mapState.cursorT !== null) {
      var tt = mapState.cursorT, i = upper(T, tt) - 1;
      if (i >= 0) {
        var j = Math.min(i + 1, N - 1);
        var f = T[j] > T[i] ? (tt - T[i]) / (T[j] - T[i]) : 0;
        var la = lat[i], lo = lon[i];
        if (isNum(lat[j]) && isNum(la)) { la += (lat[j] - la) * f; lo += (lon[j] - lo) * f; }
        dot(la, lo, true, "#111");
      }
      return;
    }
    var x = mapState.cursorX;
    if (x === null || !state.stretch) return;
    if (state.refStretch) dot(atX(state.refStretch, lat, x), atX(state.refStretch, lon, x), false, COLORS.reference[0]);
    dot(atX(state.stretch, lat, x), atX(state.stretch, lon, x), true, "#111");
  }

  // A pointer on the map puts every chart's cursor at the nearest place of
  // the chosen stretch.
  function onMapPointer(ev) {
    var s = state.stretch, proj = mapState.projection;
    if (!s || !proj) return;
    var rect = cursorCanvas.getBoundingClientRect();
    var dpr = window.devicePixelRatio || 1;
    var px = (ev.clientX - rect.left) * dpr, py = (ev.clientY - rect.top) * dpr;
    var best = -1, bestD = Infinity;
    for (var j = 0; j < s.rows.length; j++) {
      var r = s.rows[j];
      if (!isNum(lat[r]) || !isNum(lon[r])) continue;
      var dx = proj.x(lon[r]) - px, dy = proj.y(lat[r]) - py, d = dx * dx + dy * dy;
      if (d < bestD) { bestD = d; best = j; }
    }
    if (best < 0 || bestD > Math.pow(30 * dpr, 2)) return;
    var x = s.x[best];
    mapState.cursorT = null;
    mapState.cursorX = x;
    selectX(x);
    drawCursor();
    if (videoEl && videoEl.paused) seekVideo(T[s.rows[best]]);
  }

  // ---- video --------------------------------------------------------------

  var videoEl = document.getElementById("video");

  function setupVideo() {
    if (!video) {
      var box = document.getElementById("video-box");
      box.parentNode.removeChild(box);
      videoEl = null;
      return;
    }
    videoEl.setAttribute("src", video.src);
    videoEl.addEventListener("play", function () { requestAnimationFrame(followLoop); });
    // where it stopped, to the row (the last frame may have been a row before)
    videoEl.addEventListener("pause", followVideo);
    videoEl.addEventListener("seeked", function () {
      var own = ownSeek !== null && Math.abs(videoEl.currentTime - ownSeek) < 0.01;
      ownSeek = null;
      if (videoEl.paused && !own) followVideo();
    });
  }

  // Drive time t (seconds from the first line) to the video. The page's
  // own seeks do not move the charts again when they land.
  var ownSeek = null;
  function seekVideo(t) {
    var target = Math.max(0, t + videoOffset);
    if (isNum(videoEl.duration) && target > videoEl.duration) target = videoEl.duration;
    ownSeek = target;
    videoEl.currentTime = target;
  }

  function followLoop() {
    if (!videoEl || videoEl.paused || videoEl.ended) return;
    followVideo();
    requestAnimationFrame(followLoop);
  }

  // The charts' cursor and the map's follow the video; while it plays, the
  // traces move on to the lap it has come to.
  var lastFollowRow = -1;
  function followVideo() {
    var t = videoEl.currentTime - videoOffset;
    var i = upper(T, t) - 1;
    if (i < 0) return;
    if (byDistance && state.chosen !== 0 && lapOfRow) {
      var L = lapOfRow[i];
      if (L !== state.chosen) {
        if (videoEl.paused || !lapRows.has(L)) {
          mapState.cursorT = t; mapState.cursorX = null; drawCursor();
          return;
        }
        chooseLap(L);
      }
    }
    mapState.cursorT = t;
    mapState.cursorX = null;
    drawCursor();
    if (i === lastFollowRow) return;
    lastFollowRow = i;
    var x = state.chosen === 0 ? T[i] : lapDist[i];
    if (isNum(x)) selectX(x);
  }

  // ---- start --------------------------------------------------------------

  fillSummary();
  fillLaps();
  setupVideo();
  if (!hasGps) {
    var mapBox = document.getElementById("map-box");
    mapBox.parentNode.removeChild(mapBox);
  } else {
    fitMapShape();
    fillMapControls();
    cursorCanvas.addEventListener("pointermove", function (ev) { if (ev.pointerType === "mouse") onMapPointer(ev); });
    cursorCanvas.addEventListener("pointerdown", onMapPointer);
    window.addEventListener("resize", scheduleMap);
  }
  var media = document.getElementById("media");
  media.hidden = media.children.length === 0;
  media.classList.toggle("single", media.children.length === 1);
  fillControls();
  if (byDistance) {
    var d0 = defaultLaps();
    state.chosen = d0.chosen;
    state.reference = d0.reference;
  }
  buildCharts();
  drawMap();
  document.body.dataset.ready = "1";
})();
