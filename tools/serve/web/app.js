'use strict';
// The editor in the browser: panels drawn on canvases from what the server sends for their
// pixels, picks turned into the shell's selection words, edits sent to the server, and after
// each edit only the changed time window fetched again and drawn.
(function () {
  const token = new URLSearchParams(location.search).get('token') || '';
  const S = {
    info: null, first: 0, last: 1, from: 0, to: 1, interval: 0,
    panels: [], plan: null, planBox: null, planFitted: true,
    picks: { item: null, position: true, list: [], rules: [], runs: [], blocks: 0 },
    busy: false, requests: [], lastEdit: null, redraws: 0, errors: 0, frames: 0,
    loaded: false,
  };
  window.tavState = S;
  const $ = (id) => document.getElementById(id);

  function message(text, error) {
    const m = $('message');
    m.textContent = text;
    m.className = error ? 'error' : '';
    if (error) S.errors++;
  }

  async function api(path, body) {
    S.requests.push(path);
    const options = { headers: { 'X-Tavproc-Token': token }, cache: 'no-store' };
    if (body !== undefined) {
      options.method = 'POST';
      options.headers['Content-Type'] = 'application/json';
      options.body = JSON.stringify(body);
    }
    const response = await fetch(path, options);
    let answer = null;
    try { answer = await response.json(); } catch (e) { answer = { error: response.statusText }; }
    if (!response.ok) throw new Error(answer.error || ('HTTP ' + response.status));
    return answer;
  }

  // A number as the shell reads it back exactly: the shortest text that parses to it.
  const word = (t) => String(t);

  // Points from the server: [t, a, b] with null before a point after a gap.
  function points(list) {
    const out = [];
    let gap = false;
    for (const p of list) {
      if (p === null) { gap = true; continue; }
      out.push({ t: p[0], a: p[1], b: p[2], gap });
      gap = false;
    }
    return out;
  }

  // Replaces the points of old within [t0, t1] (and within the span of the new points) by the
  // new ones; the gap before the first point after them is judged again.
  function splice(old, fresh, t0, t1) {
    if (fresh.length) { t0 = Math.min(t0, fresh[0].t); t1 = Math.max(t1, fresh[fresh.length - 1].t); }
    const before = old.filter((p) => p.t < t0);
    const after = old.filter((p) => p.t > t1);
    const limit = S.interval > 0 ? 1.5 * S.interval : Infinity;
    const out = before.concat(fresh);
    if (fresh.length && before.length)
      fresh[0].gap = fresh[0].t - before[before.length - 1].t > limit;
    if (after.length && out.length)
      after[0].gap = after[0].t - out[out.length - 1].t > limit;
    return out.concat(after);
  }

  // --- layout -----------------------------------------------------------------------------
  function sizeCanvas(canvas) {
    const r = window.devicePixelRatio || 1;
    const w = Math.max(1, Math.round(canvas.clientWidth * r));
    const h = Math.max(1, Math.round(canvas.clientHeight * r));
    if (canvas.width !== w || canvas.height !== h) { canvas.width = w; canvas.height = h; }
    return { w, h, r };
  }

  function makePanels() {
    const box = $('panels');
    box.innerHTML = '';
    const defs = [
      { key: 'x', label: 'x (m)', item: '', position: true },
      { key: 'y', label: 'y (m)', item: '', position: true },
      { key: 'smg', label: 'speed made good (m/s)', item: '', position: true },
      { key: 'cmg', label: 'course made good (°)', item: '', position: true },
      { key: 'interval', label: 'interval between fixes (s)', item: '', position: true },
    ];
    for (const it of S.info.items)
      if (!it.position) defs.push({ key: 'item:' + it.item, label: it.name, item: it.item, position: false });
    for (const d of defs) {
      const div = document.createElement('div');
      div.className = 'panel';
      const canvas = document.createElement('canvas');
      const label = document.createElement('span');
      label.className = 'label';
      label.textContent = d.label;
      div.appendChild(canvas); div.appendChild(label); box.appendChild(div);
      const panel = Object.assign({ canvas, data: null, kept: [], deleted: [], vmin: 0, vmax: 1 }, d);
      S.panels.push(panel);
      attachTimePanel(panel);
    }
  }

  // --- fetching ---------------------------------------------------------------------------
  function panelColumns(panel, t0, t1) {
    const w = panel.canvas.clientWidth || 800;
    return Math.max(1, Math.min(10000, Math.round(w * (t1 - t0) / Math.max(S.to - S.from, 1e-9))));
  }

  // The values as recorded under a panel: fetched with the whole view (edits leave them alone).
  async function fetchRecorded(panel, t0, t1) {
    if (!$('recorded').checked) { panel.recorded = null; return; }
    const q = `/api/panel?panel=${encodeURIComponent(panel.key)}&from=${word(t0)}&to=${word(t1)}` +
              `&columns=${panelColumns(panel, t0, t1)}&recorded=1`;
    try {
      panel.recorded = points((await api(q)).kept);
    } catch (e) {
      panel.recorded = null; // an item without a record as recorded
    }
  }

  async function fetchPanel(panel, t0, t1, whole) {
    const q = `/api/panel?panel=${encodeURIComponent(panel.key)}&from=${word(t0)}&to=${word(t1)}` +
              `&columns=${panelColumns(panel, t0, t1)}`;
    const d = await api(q);
    const kept = points(d.kept), deleted = points(d.deleted);
    if (whole) { panel.kept = kept; panel.deleted = deleted; }
    else { panel.kept = splice(panel.kept, kept, t0, t1); panel.deleted = splice(panel.deleted, deleted, t0, t1); }
    panel.full = d.full;
  }

  function planQuery(t0, t1) {
    const c = S.plan.canvas;
    let q = `/api/plan?from=${word(t0)}&to=${word(t1)}&columns=${Math.max(1, c.clientWidth || 600)}`;
    if (S.planBox && !S.planFitted) {
      const b = S.planBox;
      q += `&xmin=${word(b[0])}&ymin=${word(b[1])}&xmax=${word(b[2])}&ymax=${word(b[3])}`;
    }
    return q;
  }

  async function fetchPlan(t0, t1, whole) {
    const d = await api(planQuery(t0, t1));
    const kept = points(d.kept), deleted = points(d.deleted);
    if (whole || d.cell || S.plan.cell) {
      // Cells stand for blocks inside and outside the window alike: they are sent whole.
      S.plan.kept = kept; S.plan.deleted = deleted;
      S.plan.cell = d.cell;
      if (S.planFitted) S.planBox = fitBox(d.box);
    } else {
      S.plan.kept = splice(S.plan.kept, kept, t0, t1);
      S.plan.deleted = splice(S.plan.deleted, deleted, t0, t1);
    }
  }

  // The track as recorded under the plan, in the plan's box (edits leave it alone).
  async function fetchRecordedPlan(t0, t1) {
    if (!$('recorded').checked || !S.planBox) { S.plan.recorded = null; return; }
    const c = S.plan.canvas, b = S.planBox;
    const q = `/api/plan?from=${word(t0)}&to=${word(t1)}&columns=${Math.max(1, c.clientWidth || 600)}` +
              `&xmin=${word(b[0])}&ymin=${word(b[1])}&xmax=${word(b[2])}&ymax=${word(b[3])}&recorded=1`;
    try {
      const d = await api(q);
      S.plan.recorded = { kept: points(d.kept), cell: d.cell };
    } catch (e) {
      S.plan.recorded = null; // a track without a record as recorded
    }
  }

  // The box widened to the canvas's proportions, so that the plan keeps an equal scale.
  function fitBox(b) {
    const c = S.plan.canvas;
    const aspect = (c.clientHeight || 1) / (c.clientWidth || 1);
    let [x0, y0, x1, y1] = b;
    let w = Math.max(x1 - x0, 1), h = Math.max(y1 - y0, 1);
    w *= 1.05; h *= 1.05;
    if (h / w > aspect) w = h / aspect; else h = w * aspect;
    const cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    return [cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2];
  }

  let pending = null;
  async function refresh() {
    // One refresh at a time; a change meanwhile asks for another.
    if (pending) { pending.again = true; return pending.promise; }
    pending = { again: false };
    pending.promise = (async () => {
      do {
        pending.again = false;
        const t0 = S.from, t1 = S.to;
        try {
          await Promise.all([fetchPlan(t0, t1, true)].concat(
            S.panels.map((p) => fetchPanel(p, t0, t1, true)),
            S.panels.map((p) => fetchRecorded(p, t0, t1))));
          await fetchRecordedPlan(t0, t1); // in the box the plan has now
        } catch (e) { message(e.message, true); }
        draw();
      } while (pending.again);
      pending = null;
    })();
    return pending.promise;
  }
  let timer = 0;
  function refreshSoon() { draw(); clearTimeout(timer); timer = setTimeout(refresh, 80); }

  // --- drawing ----------------------------------------------------------------------------
  const picked = (t) => {
    for (const r of S.picks.runs) if (t >= r[0] && t <= r[1]) return true;
    return false;
  };

  // Time ticks over [from, to]: the smallest of the usual steps that gives at most about six,
  // on whole multiples of the step (UTC).
  const TIME_STEPS = [0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30,
    60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400, 172800, 604800];
  function timeTicks(from, to) {
    const span = to - from;
    const step = TIME_STEPS.find((s) => span / s <= 6) || Math.ceil(span / 6 / 86400) * 86400;
    const ticks = [];
    for (let t = Math.ceil(from / step) * step; t <= to && ticks.length < 50; t += step)
      ticks.push(t);
    return { step, ticks };
  }
  function timeLabel(t, step, withDate) {
    const iso = new Date(Math.round(t * 1000)).toISOString(); // 2024-06-11T08:04:15.000Z
    const date = iso.slice(0, 10);
    let clock = step >= 86400 ? '' : step >= 60 ? iso.slice(11, 16) : step >= 1 ? iso.slice(11, 19)
      : iso.slice(11, step >= 0.1 ? 21 : step >= 0.01 ? 22 : 23);
    return withDate || !clock ? (clock ? date + ' ' + clock : date) : clock;
  }

  function drawTimePanel(panel) {
    const { w, h, r } = sizeCanvas(panel.canvas);
    const g = panel.canvas.getContext('2d');
    g.clearRect(0, 0, w, h);
    // The shared time axis: a line at every tick in every panel, labelled in the lowest one.
    const axis = timeTicks(S.from, S.to);
    const lowest = panel === S.panels[S.panels.length - 1];
    g.strokeStyle = '#e3e3e8';
    g.lineWidth = 1 * r;
    g.beginPath();
    for (const t of axis.ticks) {
      const x = Math.round((t - S.from) / (S.to - S.from) * w) + 0.5;
      g.moveTo(x, 0); g.lineTo(x, h);
    }
    g.stroke();
    if (lowest) {
      g.fillStyle = '#445';
      g.font = `${10 * r}px sans-serif`;
      let day = '';
      for (const t of axis.ticks) {
        const x = (t - S.from) / (S.to - S.from) * w;
        const d = new Date(Math.round(t * 1000)).toISOString().slice(0, 10);
        g.fillText(timeLabel(t, axis.step, d !== day), x + 2 * r, h - 14 * r);
        day = d;
      }
    }
    S.timeAxis = { step: axis.step, ticks: axis.ticks.length };
    const vis = panel.kept.filter((p) => p.t >= S.from && p.t <= S.to);
    const all = vis.concat(panel.deleted.filter((p) => p.t >= S.from && p.t <= S.to));
    let vmin = Infinity, vmax = -Infinity;
    for (const p of (vis.length ? vis : all)) { if (p.a < vmin) vmin = p.a; if (p.a > vmax) vmax = p.a; }
    if (!isFinite(vmin)) { vmin = 0; vmax = 1; }
    if (vmax - vmin < 1e-9) { vmin -= 0.5; vmax += 0.5; }
    const pad = (vmax - vmin) * 0.08;
    vmin -= pad; vmax += pad;
    panel.vmin = vmin; panel.vmax = vmax;
    const X = (t) => (t - S.from) / (S.to - S.from) * w;
    const Y = (v) => h - (v - vmin) / (vmax - vmin) * h;
    const inView = panel.picksFor = (S.picks.item === panel.item && S.picks.position === panel.position);
    // the picked span of a drag being made
    if (drag && drag.panel === panel && drag.moved) {
      g.fillStyle = 'rgba(255,160,0,0.15)';
      const a = Math.min(drag.x0, drag.x1) * r, b = Math.max(drag.x0, drag.x1) * r;
      g.fillRect(a, 0, b - a, h);
    }
    g.lineWidth = 1 * r;
    if (panel.recorded) {
      g.strokeStyle = '#aaa';
      g.beginPath();
      let on = false;
      for (const p of panel.recorded) {
        const x = X(p.t), y = Y(p.a);
        if (!on || p.gap) g.moveTo(x, y); else g.lineTo(x, y);
        on = true;
      }
      g.stroke();
    }
    g.strokeStyle = '#1f5fa8';
    g.beginPath();
    let open = false;
    for (const p of panel.kept) {
      const x = X(p.t), y = Y(p.a);
      if (!open || p.gap) g.moveTo(x, y); else g.lineTo(x, y);
      open = true;
    }
    g.stroke();
    g.strokeStyle = '#c22';
    g.beginPath();
    for (const p of panel.deleted) {
      const x = X(p.t), y = Y(p.a), s = 2.5 * r;
      if (x < -s || x > w + s) continue;
      g.moveTo(x - s, y - s); g.lineTo(x + s, y + s); g.moveTo(x - s, y + s); g.lineTo(x + s, y - s);
    }
    g.stroke();
    if (inView && S.picks.runs.length) {
      g.fillStyle = '#f90';
      for (const p of panel.kept.concat(panel.deleted))
        if (picked(p.t)) g.fillRect(X(p.t) - 2 * r, Y(p.a) - 2 * r, 4 * r, 4 * r);
    }
    // value axis: the lowest and highest value shown
    g.fillStyle = '#667';
    g.font = `${10 * r}px sans-serif`;
    g.fillText(vmax.toFixed(2), w - 70 * r, 11 * r);
    g.fillText(vmin.toFixed(2), w - 70 * r, h - 3 * r);
    panel.drawn = { kept: panel.kept.length, deleted: panel.deleted.length };
  }

  function planTransform() {
    const { w, h, r } = sizeCanvas(S.plan.canvas);
    const b = S.planBox || [0, 0, 1, 1];
    const s = Math.min(w / (b[2] - b[0]), h / (b[3] - b[1]));
    const cx = (b[0] + b[2]) / 2, cy = (b[1] + b[3]) / 2;
    return {
      w, h, r, s,
      X: (x) => w / 2 + (x - cx) * s, Y: (y) => h / 2 - (y - cy) * s,
      wx: (px) => cx + (px * r - w / 2) / s, wy: (py) => cy - (py * r - h / 2) / s,
    };
  }

  function drawPlan() {
    const T = planTransform();
    const g = S.plan.canvas.getContext('2d');
    g.clearRect(0, 0, T.w, T.h);
    g.lineWidth = 1 * T.r;
    const rec = S.plan.recorded;
    if (rec) {
      // As recorded, beneath: grey cells or a grey line.
      g.fillStyle = 'rgba(150,150,150,0.6)';
      g.strokeStyle = '#aaa';
      g.lineWidth = 2.5 * T.r;
      if (rec.cell) {
        const side = Math.max(1, rec.cell * T.s);
        for (const p of rec.kept) g.fillRect(T.X(p.a) - side / 2, T.Y(p.b) - side / 2, side, side);
      } else {
        g.beginPath();
        let on = false;
        for (const p of rec.kept) {
          const x = T.X(p.a), y = T.Y(p.b);
          if (!on || p.gap) g.moveTo(x, y); else g.lineTo(x, y);
          on = true;
        }
        g.stroke();
      }
      g.lineWidth = 1 * T.r;
    }
    if (S.plan.cell) {
      // A track too dense for lines: the cells it covers.
      const side = Math.max(1, S.plan.cell * T.s);
      g.fillStyle = 'rgba(31,95,168,0.8)';
      for (const p of S.plan.kept) g.fillRect(T.X(p.a) - side / 2, T.Y(p.b) - side / 2, side, side);
      g.fillStyle = 'rgba(204,34,34,0.8)';
      for (const p of S.plan.deleted) g.fillRect(T.X(p.a) - side / 4, T.Y(p.b) - side / 4, side / 2, side / 2);
    }
    g.strokeStyle = '#1f5fa8';
    g.beginPath();
    let open = false;
    for (const p of S.plan.cell ? [] : S.plan.kept) {
      const x = T.X(p.a), y = T.Y(p.b);
      if (!open || p.gap) g.moveTo(x, y); else g.lineTo(x, y);
      open = true;
    }
    g.stroke();
    g.strokeStyle = '#c22';
    g.beginPath();
    for (const p of S.plan.cell ? [] : S.plan.deleted) {
      const x = T.X(p.a), y = T.Y(p.b), s = 2.5 * T.r;
      g.moveTo(x - s, y - s); g.lineTo(x + s, y + s); g.moveTo(x - s, y + s); g.lineTo(x + s, y - s);
    }
    g.stroke();
    if (S.picks.position && S.picks.runs.length) {
      g.fillStyle = '#f90';
      for (const p of S.plan.kept.concat(S.plan.deleted))
        if (picked(p.t)) g.fillRect(T.X(p.a) - 2 * T.r, T.Y(p.b) - 2 * T.r, 4 * T.r, 4 * T.r);
    }
    if (drag && drag.plan && drag.moved && !drag.pan) {
      g.strokeStyle = '#f90';
      g.setLineDash([4 * T.r, 3 * T.r]);
      g.strokeRect(Math.min(drag.x0, drag.x1) * T.r, Math.min(drag.y0, drag.y1) * T.r,
                   Math.abs(drag.x1 - drag.x0) * T.r, Math.abs(drag.y1 - drag.y0) * T.r);
      g.setLineDash([]);
    }
    // scale bar
    const metres = Math.pow(10, Math.floor(Math.log10(100 / T.s * T.r * 1.5)));
    g.fillStyle = '#445';
    g.fillRect(10 * T.r, T.h - 12 * T.r, metres * T.s, 2 * T.r);
    g.font = `${10 * T.r}px sans-serif`;
    g.fillText(metres + ' m', 10 * T.r, T.h - 16 * T.r);
    S.plan.drawn = { kept: S.plan.kept.length, deleted: S.plan.deleted.length };
  }

  function draw() {
    if (!S.plan) return;
    drawPlan();
    for (const p of S.panels) drawTimePanel(p);
    S.frames++;
  }

  // --- picks ------------------------------------------------------------------------------
  function describePicks() {
    const list = S.picks.list.concat(S.picks.rules);
    $('picks').textContent = list.length
      ? `picked ${S.picks.blocks} block(s) of ${S.picks.item === '' ? 'the position' : "'" + S.picks.item + "'"}: ` +
        list.join('; ')
      : '';
  }

  // A pick of a selection (`words`), or of the suspects of a rule (`rule`); with Shift, added to
  // the picks of the same item (a rule then narrows the selections to its suspects).
  async function pick(item, position, words, add, rule) {
    const same = S.picks.item === item && S.picks.position === position;
    const list = rule ? (add && same ? S.picks.list : []) : (add && same ? S.picks.list.concat([words]) : [words]);
    const rules = rule ? [rule] : (add && same ? S.picks.rules : []);
    try {
      const d = await api('/api/picks', { item, selections: list, rules });
      S.picks = { item, position, list, rules, runs: d.runs, blocks: d.blocks };
      message(rule ? `suspects of ${rule}: ${d.blocks} block(s)` : `${list.length > 1 ? 'added' : 'selected'}: ${words}`);
    } catch (e) {
      message(e.message, true);
    }
    describePicks();
    draw();
  }

  function clearPicks() {
    S.picks = { item: null, position: true, list: [], rules: [], runs: [], blocks: 0 };
    describePicks();
    draw();
  }

  let drag = null;
  function attachDrag(canvas, handlers) {
    canvas.addEventListener('contextmenu', (e) => e.preventDefault());
    canvas.addEventListener('mousedown', (e) => {
      const r = canvas.getBoundingClientRect();
      const x = e.clientX - r.left, y = e.clientY - r.top;
      drag = Object.assign({ x0: x, y0: y, x1: x, y1: y, moved: false,
                             pan: e.button !== 0 || e.ctrlKey, shift: e.shiftKey }, handlers.start());
      e.preventDefault();
    });
    window.addEventListener('mousemove', (e) => {
      if (!drag || drag.canvas !== canvas) return;
      const r = canvas.getBoundingClientRect();
      const x = e.clientX - r.left, y = e.clientY - r.top;
      if (Math.abs(x - drag.x0) + Math.abs(y - drag.y0) > 3) drag.moved = true;
      if (drag.pan) handlers.pan(x - drag.x1, y - drag.y1);
      drag.x1 = x; drag.y1 = y;
      draw();
    });
    window.addEventListener('mouseup', (e) => {
      if (!drag || drag.canvas !== canvas) return;
      const d = drag;
      drag = null;
      if (d.pan) { refreshSoon(); return; }
      if (d.moved) handlers.box(d); else handlers.click(d);
      draw();
      e.preventDefault();
    });
    canvas.addEventListener('wheel', (e) => {
      const r = canvas.getBoundingClientRect();
      handlers.zoom(e.clientX - r.left, e.clientY - r.top, e.deltaY > 0 ? 1.25 : 0.8);
      e.preventDefault();
      refreshSoon();
    }, { passive: false });
  }

  function attachTimePanel(panel) {
    const tAt = (px) => S.from + px / (panel.canvas.clientWidth || 1) * (S.to - S.from);
    attachDrag(panel.canvas, {
      start: () => ({ canvas: panel.canvas, panel }),
      pan: (dx) => {
        const dt = -dx / (panel.canvas.clientWidth || 1) * (S.to - S.from);
        S.from += dt; S.to += dt;
      },
      zoom: (px, py, f) => {
        const t = tAt(px);
        S.from = t - (t - S.from) * f; S.to = t + (S.to - t) * f;
      },
      box: (d) => {
        const a = tAt(Math.min(d.x0, d.x1)), b = tAt(Math.max(d.x0, d.x1));
        pick(panel.item, panel.position, `${panel.position ? 'points' : 'range'} ${word(a)} ${word(b)}`, d.shift);
      },
      click: (d) => {
        // the nearest block drawn, within 8 pixels
        const t = tAt(d.x0), tol = 8 / (panel.canvas.clientWidth || 1) * (S.to - S.from);
        let best = null;
        for (const p of panel.kept.concat(panel.deleted))
          if (Math.abs(p.t - t) <= tol && (!best || Math.abs(p.t - t) < Math.abs(best.t - t))) best = p;
        if (best) pick(panel.item, panel.position, `${panel.position ? 'point' : 'time'} ${word(best.t)}`, d.shift);
      },
    });
  }

  function attachPlan() {
    attachDrag(S.plan.canvas, {
      start: () => ({ canvas: S.plan.canvas, plan: true }),
      pan: (dx, dy) => {
        const T = planTransform();
        const b = S.planBox, mx = dx * T.r / T.s, my = dy * T.r / T.s;
        S.planBox = [b[0] - mx, b[1] + my, b[2] - mx, b[3] + my];
        S.planFitted = false;
      },
      zoom: (px, py, f) => {
        const T = planTransform();
        const x = T.wx(px), y = T.wy(py), b = S.planBox;
        S.planBox = [x - (x - b[0]) * f, y - (y - b[1]) * f, x + (b[2] - x) * f, y + (b[3] - y) * f];
        S.planFitted = false;
      },
      box: (d) => {
        const T = planTransform();
        const xa = T.wx(Math.min(d.x0, d.x1)), xb = T.wx(Math.max(d.x0, d.x1));
        const ya = T.wy(Math.max(d.y0, d.y1)), yb = T.wy(Math.min(d.y0, d.y1));
        const f = (v) => v.toFixed(3);
        pick('', true, `area ${f(xa)} ${f(ya)} ${f(xb)} ${f(yb)}`, d.shift);
      },
      click: (d) => {
        const T = planTransform();
        let best = null, bestD = (8 * T.r) ** 2;
        for (const p of S.plan.kept.concat(S.plan.deleted)) {
          const dd = (T.X(p.a) - d.x0 * T.r) ** 2 + (T.Y(p.b) - d.y0 * T.r) ** 2;
          if (dd <= bestD) { best = p; bestD = dd; }
        }
        if (best) pick('', true, `point ${word(best.t)}`, d.shift);
      },
    });
  }

  // --- edits ------------------------------------------------------------------------------
  function setBusy(busy) {
    S.busy = busy;
    $('busy').hidden = !busy;
    document.body.classList.toggle('busy', busy);
    for (const b of document.querySelectorAll('header button')) b.disabled = busy;
  }

  function showHistory(h) {
    const list = $('history');
    list.innerHTML = '';
    for (const what of h.done) {
      const li = document.createElement('li'); li.textContent = what; list.appendChild(li);
    }
    for (const what of h.undone) {
      const li = document.createElement('li'); li.textContent = what + ' (undone)';
      li.className = 'undone'; list.appendChild(li);
    }
    $('undo').dataset.can = h.canUndo; $('redo').dataset.can = h.canRedo;
    S.history = h;
  }

  // Fetches and draws the notification window only.
  async function redrawWindow(window) {
    if (!window) return;
    const t0 = Math.max(window[0], S.from), t1 = Math.min(window[1], S.to);
    S.redraws++;
    S.lastRedraw = { window, from: t0, to: t1, requests: [] };
    if (t1 < t0) { draw(); return; }
    const start = S.requests.length;
    // The plan: the window, or the whole view where the plan is drawn as cells.
    const plan = S.plan.cell ? fetchPlan(S.from, S.to, true) : fetchPlan(window[0], window[1], false);
    await Promise.all([plan].concat(
      S.panels.map((p) => fetchPanel(p, t0, t1, false))));
    S.lastRedraw.requests = S.requests.slice(start);
    draw();
  }

  async function run(label, path, body) {
    if (S.busy) return;
    setBusy(true);
    const started = performance.now();
    try {
      const d = await api(path, body);
      S.lastEdit = d;
      d.editMs = performance.now() - started;
      showHistory(d.history);
      clearPicks();
      await redrawWindow(d.window);
      d.ms = performance.now() - started;
      d.redrawMs = d.ms - d.editMs;
      message(`${label}: ${d.what}; ${d.changed}` + (d.notes && d.notes.length ? ' — ' + d.notes.join('; ') : ''));
    } catch (e) {
      message(e.message, true);
    }
    setBusy(false);
  }

  function edit(what) {
    if (!S.picks.list.length && !S.picks.rules.length) { message('nothing selected (select first, or give a rule)', true); return; }
    let words = what;
    if (what === 'fill-gaps' && $('maxgap').value.trim()) words += ' ' + $('maxgap').value.trim();
    run('applied', '/api/edit', { item: S.picks.item, selections: S.picks.list, rules: S.picks.rules, edit: words });
  }

  function suspects(add) {
    pick('', true, null, add, $('rule').value);
  }

  function whole() {
    S.from = S.first; S.to = S.last;
    const pad = (S.to - S.from) * 0.01 || 1;
    S.from -= pad; S.to += pad;
    S.planFitted = true;
    return refresh();
  }

  const keys = { d: 'delete', u: 'undelete', l: 'interpolate linear', c: 'interpolate cubic', s: 'smooth', f: 'fill-gaps' };
  function onKey(e) {
    if ((e.target.tagName === 'INPUT' && e.target.type !== 'checkbox') || e.target.tagName === 'SELECT') return;
    const k = e.key.toLowerCase();
    if (e.key === 'Escape') clearPicks();
    else if (e.key === 'Home') whole();
    else if (k === 'q') suspects(e.shiftKey);
    else if (k === 'r' && !e.ctrlKey && !e.metaKey) { $('recorded').checked = !$('recorded').checked; refresh(); }
    else if (k === 'z' && !e.shiftKey) run('undone', '/api/undo', {});
    else if (k === 'y' || (k === 'z' && e.shiftKey)) run('redone', '/api/redo', {});
    else if (keys[k] && !e.ctrlKey && !e.metaKey) edit(keys[k]);
    else return;
    e.preventDefault();
  }

  // Where a point of the plan, or a time on a panel, is on the page (CSS pixels in the canvas):
  // for tests that pick as a user does.
  S.planPixel = (x, y) => { const T = planTransform(); return [T.X(x) / T.r, T.Y(y) / T.r]; };
  S.setWindow = (from, to) => { S.from = from; S.to = to; return refresh(); };
  S.timePixel = (t) => (t - S.from) / (S.to - S.from) * (S.panels[0].canvas.clientWidth || 1);

  async function start() {
    const t = performance.now();
    try {
      S.info = await api('/api/info');
    } catch (e) { message(e.message, true); return; }
    $('file').textContent = S.info.path;
    document.title = 'tavproc serve: ' + S.info.path;
    const pos = S.info.items.find((i) => i.position);
    const any = pos || S.info.items[0];
    if (any) { S.first = any.first; S.last = any.last; S.interval = pos ? pos.interval : 0; }
    S.plan = { canvas: $('plan'), kept: [], deleted: [] };
    makePanels();
    attachPlan();
    showHistory(S.info.history);
    for (const b of document.querySelectorAll('button[data-edit]'))
      b.addEventListener('click', () => edit(b.dataset.edit));
    $('undo').addEventListener('click', () => run('undone', '/api/undo', {}));
    $('redo').addEventListener('click', () => run('redone', '/api/redo', {}));
    $('clear').addEventListener('click', clearPicks);
    $('suspects').addEventListener('click', (e) => suspects(e.shiftKey));
    $('recorded').addEventListener('change', () => refresh());
    $('whole').addEventListener('click', whole);
    window.addEventListener('keydown', onKey);
    window.addEventListener('resize', refreshSoon);
    await whole();
    S.firstFrameMs = performance.now() - t;
    S.loaded = true;
    message(`${S.info.path}: ${S.info.items.map((i) => i.name + ' ' + i.blocks + ' blocks').join(', ')}`);
  }
  start();
})();
