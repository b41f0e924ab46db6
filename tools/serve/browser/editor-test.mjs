// The editor in the browser, driven in headless Chromium as a user drives it: a fresh import of
// the demonstration's log opened with `tavproc serve`, the multipath ghost box-selected on the
// plan view, deleted, undone and redone. After each step the survey file, read with the tool,
// must hold what the page shows; a screenshot of each step is saved.
//
// node editor-test.mjs TAVPROC OUTPUT_FOLDER   (CHROMIUM: the browser, default /usr/bin/chromium)
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const [tavproc, outDir] = process.argv.slice(2);
if (!tavproc || !outDir) {
  console.error('usage: node editor-test.mjs TAVPROC OUTPUT_FOLDER');
  process.exit(2);
}
fs.mkdirSync(outDir, { recursive: true });
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tavproc-browser-'));
const tool = (...args) => execFileSync(tavproc, args, { encoding: 'utf8', maxBuffer: 1 << 28 });
let failures = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures++;
}

// The position blocks as the file holds them: time, x, y, deleted.
function positions(file) {
  const lines = tool('export', file).split('\n').filter((l) => l && !l.startsWith('#'));
  const head = lines[0].split(',');
  const col = (n) => head.indexOf(n);
  const [ct, cx, cy, cd] = [col('time'), col('x'), col('y'), col('position_deleted')];
  return lines.slice(1).map((l) => l.split(',')).filter((f) => f[cx] !== '').map((f) =>
    ({ t: Date.parse(f[ct]) / 1000, x: +f[cx], y: +f[cy], deleted: f[cd] === '1' }));
}

// The ghost: the 20 m square that holds the most fixes (the track passes a square in about
// eight), and the fixes within 30 m of its centre.
function findGhost(blocks) {
  const cells = new Map();
  for (const b of blocks) {
    const k = `${Math.floor(b.x / 20)},${Math.floor(b.y / 20)}`;
    cells.set(k, (cells.get(k) || []).concat([b]));
  }
  let best = [];
  for (const v of cells.values()) if (v.length > best.length) best = v;
  const cx = best.reduce((s, b) => s + b.x, 0) / best.length;
  const cy = best.reduce((s, b) => s + b.y, 0) / best.length;
  const near = blocks.filter((b) => Math.abs(b.x - cx) <= 30 && Math.abs(b.y - cy) <= 30);
  return { cx, cy, near };
}

const sameTimes = (a, b) => a.length === b.length && a.every((t, i) => Math.abs(t - b[i]) < 1e-3);

let server = null, browser = null;
const pageErrors = [];
try {
  // A fresh import of the demonstration's log (its own survey file has the ghost deleted).
  tool('demo', '-o', path.join(work, 'demo'));
  const file = path.join(work, 'fresh.survey');
  tool('import', path.join(work, 'demo', 'survey-line.nmea'), '-o', file);
  const before = positions(file);
  const ghost = findGhost(before);
  check(ghost.near.length >= 10 && ghost.near.every((b) => !b.deleted),
        `the ghost found in the file: ${ghost.near.length} fixes near ${ghost.cx.toFixed(1)} ${ghost.cy.toFixed(1)}`);

  server = spawn(tavproc, ['serve', file], { stdio: ['ignore', 'pipe', 'inherit'] });
  const url = await new Promise((resolve, reject) => {
    let text = '';
    server.stdout.on('data', (d) => {
      text += d;
      const m = text.match(/http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+/);
      if (m) resolve(m[0]);
    });
    server.on('exit', (code) => reject(new Error(`tavproc serve ended (${code}): ${text}`)));
  });

  browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'],
    defaultViewport: { width: 1400, height: 900 },
  });
  const page = await browser.newPage();
  page.on('pageerror', (e) => { pageErrors.push(e.message); console.error('page: ' + e.message); });
  const opened = Date.now();
  await page.goto(url);
  await page.waitForFunction(() => window.tavState && window.tavState.loaded, { timeout: 30000 });
  const firstFrame = Date.now() - opened;
  const shot = (name) => page.screenshot({ path: path.join(outDir, name) });
  await shot('01-open.png');
  const state = () => page.evaluate(() => ({
    kept: window.tavState.plan.drawn.kept, deleted: window.tavState.plan.drawn.deleted,
    planDeleted: window.tavState.plan.deleted.map((p) => p.t),
    planCell: window.tavState.plan.cell,
    deletedTimes: window.tavState.panels[0].deleted.map((p) => p.t),
    picks: window.tavState.picks, lastEdit: window.tavState.lastEdit,
    lastRedraw: window.tavState.lastRedraw, from: window.tavState.from, to: window.tavState.to,
    errors: window.tavState.errors, message: document.getElementById('message').textContent,
  }));
  let s = await state();
  check(s.deleted === 0 && s.kept > 1000, `open: the plan draws ${s.kept} points, none deleted (${firstFrame} ms to the first frame)`);

  // Box-select the ghost on the plan view: a drag from corner to corner of its 60 m square.
  const box = await page.evaluate((g) => {
    const r = document.getElementById('plan').getBoundingClientRect();
    const a = window.tavState.planPixel(g.cx - 30, g.cy + 30);
    const b = window.tavState.planPixel(g.cx + 30, g.cy - 30);
    return [r.left + a[0], r.top + a[1], r.left + b[0], r.top + b[1]];
  }, { cx: ghost.cx, cy: ghost.cy });
  await page.mouse.move(box[0], box[1]);
  await page.mouse.down();
  await page.mouse.move(box[2], box[3], { steps: 8 });
  await page.mouse.up();
  await page.waitForFunction(() => window.tavState.picks.list.length === 1, { timeout: 10000 });
  s = await state();
  check(s.picks.blocks === ghost.near.length && s.picks.list[0].startsWith('area '),
        `box-select: ${s.picks.list[0]} picks ${s.picks.blocks} blocks (the file has ${ghost.near.length} there)`);
  await shot('02-box-selected.png');

  // Delete, undo, redo: each from its key, the file read with the tool after each.
  const ghostTimes = ghost.near.map((b) => b.t).sort((a, b) => a - b);
  const steps = [
    { key: 'd', name: '03-deleted.png', deleted: ghostTimes, word: 'applied' },
    { key: 'z', name: '04-undone.png', deleted: [], word: 'undone' },
    { key: 'y', name: '05-redone.png', deleted: ghostTimes, word: 'redone' },
  ];
  let count = 0;
  for (const step of steps) {
    const started = Date.now();
    await page.keyboard.press(step.key);
    await page.waitForFunction((n) => window.tavState.redraws === n && !window.tavState.busy, { timeout: 30000 }, ++count);
    const took = Date.now() - started;
    s = await state();
    await shot(step.name);
    const inFile = positions(file).filter((b) => b.deleted).map((b) => b.t);
    const drawn = [...s.deletedTimes].sort((a, b) => a - b);
    check(sameTimes(inFile, step.deleted), `${step.word}: the file holds ${inFile.length} deleted fixes, the ghost's ${step.deleted.length}`);
    check(sameTimes(drawn, step.deleted), `${step.word}: the x panel draws ${drawn.length} deleted fixes (${took} ms to redraw)`);
    // The plan draws the ghost's fixes, all in one place, as one mark a cell.
    check(s.planDeleted.every((t) => step.deleted.some((g) => Math.abs(g - t) < 1e-3)) &&
          (s.planDeleted.length > 0) === (step.deleted.length > 0),
          `${step.word}: the plan marks ${s.planDeleted.length} cell(s) of deleted fixes`);
    // The page asked for the notification window, and for nothing else.
    const w = s.lastEdit.window;
    const asked = s.lastRedraw.requests.map((q) => new URL(q, 'http://x'));
    const ok = w && asked.length > 0 && asked.every((u) => {
      const f = +u.searchParams.get('from'), t = +u.searchParams.get('to');
      return u.pathname === '/api/plan' ? (s.planCell ? f === s.from && t === s.to : f === w[0] && t === w[1])
        : f === Math.max(w[0], s.from) && t === Math.min(w[1], s.to);
    });
    check(ok, `${step.word}: redrew the window ${w && w.join(' to ')} only (${asked.length} requests)`);
    check(s.message.startsWith(step.word + ':'), `${step.word}: the page says "${s.message}"`);
  }

  // The run of bad fixes and the dropouts, where the demonstration's own edit log says it
  // edited them.
  const log = JSON.parse(tool('log', path.join(work, 'demo', 'survey-line.survey'), '--json'));
  const timesOf = (edit) => {
    const e = log.find((x) => x.edit === edit);
    return e.selection.split(' ').slice(1).map((w) => Date.parse(w) / 1000);
  };
  const [badFrom, badTo] = timesOf('interpolate linear');
  const [fillFrom, fillTo] = timesOf('fill-gaps');

  // A drag over a span of the x panel, zoomed to it first.
  const dragTime = async (t0, t1, margin) => {
    await page.evaluate((a, b) => window.tavState.setWindow(a, b), t0 - margin, t1 + margin);
    const r = await page.evaluate((a, b) => {
      const c = window.tavState.panels[0].canvas.getBoundingClientRect();
      return [c.left + window.tavState.timePixel(a), c.left + window.tavState.timePixel(b), c.top + c.height / 2];
    }, t0, t1);
    const picksBefore = await page.evaluate(() => window.tavState.picks.list.join());
    await page.mouse.move(r[0], r[2]);
    await page.mouse.down();
    await page.mouse.move(r[1], r[2], { steps: 6 });
    await page.mouse.up();
    await page.waitForFunction((p) => window.tavState.picks.list.length === 1 && window.tavState.picks.list.join() !== p,
                               { timeout: 10000 }, picksBefore);
  };
  const press = async (key) => {
    await page.keyboard.press(key);
    await page.waitForFunction((n) => window.tavState.redraws === n && !window.tavState.busy, { timeout: 30000 }, ++count);
  };
  const xPanel = () => page.evaluate(() => window.tavState.panels[0].kept.map((p) => [p.t, p.a, p.gap]));

  // Interpolate the run of bad fixes: each is then on the straight line between the kept fixes
  // on either side of the run, as they were.
  const atStart = positions(file);
  const inRun = atStart.filter((b) => b.t >= badFrom && b.t <= badTo);
  const left = atStart.filter((b) => b.t < badFrom && !b.deleted).pop();
  const right = atStart.find((b) => b.t > badTo && !b.deleted);
  await dragTime(badFrom - 0.3, badTo + 0.3, 30);
  s = await state();
  check(s.picks.blocks === inRun.length && s.picks.list[0].startsWith('points '),
        `drag over the bad run: ${s.picks.list[0]} picks ${s.picks.blocks} blocks (the file has ${inRun.length})`);
  await press('l');
  await shot('06-interpolated.png');
  const line = (b, key) => left[key] + (right[key] - left[key]) * (b.t - left.t) / (right.t - left.t);
  const afterRun = positions(file).filter((b) => b.t >= badFrom && b.t <= badTo);
  check(afterRun.length === inRun.length &&
        afterRun.every((b) => Math.abs(b.x - line(b, 'x')) < 2e-3 && Math.abs(b.y - line(b, 'y')) < 2e-3),
        `interpolated: the file holds the ${afterRun.length} fixes on the line between ${left.t} and ${right.t}`);
  const drawnRun = (await xPanel()).filter((p) => p[0] >= badFrom && p[0] <= badTo);
  check(drawnRun.length === afterRun.length &&
        drawnRun.every((p, i) => Math.abs(p[1] - afterRun[i].x) < 2e-3),
        `interpolated: the x panel draws the ${drawnRun.length} fixes as the file holds them`);

  // Fill the dropouts (the intervals of over 10 s in the span): afterwards a fix at every second
  // of each.
  const keptIn = (blocks) => blocks.filter((b) => !b.deleted && b.t >= fillFrom && b.t <= fillTo);
  const beforeFill = keptIn(positions(file));
  const dropouts = [];
  for (let i = 1; i < beforeFill.length; i++)
    if (beforeFill[i].t - beforeFill[i - 1].t > 10) dropouts.push([beforeFill[i - 1].t, beforeFill[i].t]);
  check(dropouts.length === 2, `before the fill: dropouts ${dropouts.map((d) => `${d[1] - d[0]} s`).join(', ')}`);
  await dragTime(fillFrom, fillTo, 60);
  await press('f');
  await shot('07-filled.png');
  const after = keptIn(positions(file));
  const times = new Set(after.map((b) => Math.round(b.t)));
  let missing = 0, added = 0;
  for (const [a, b] of dropouts)
    for (let t = a + 1; t < b; t++) { added++; if (!times.has(Math.round(t))) missing++; }
  check(missing === 0 && after.length === beforeFill.length + added,
        `filled: the file holds a fix at each of the ${added} seconds of the dropouts (${missing} missing), ${after.length} in the span`);
  const drawn = await xPanel();
  const breaks = drawn.filter((p) => p[2] && dropouts.some(([a, b]) => p[0] > a && p[0] <= b));
  check(breaks.length === 0 && drawn.some((p) => p[0] > dropouts[0][0] && p[0] < dropouts[0][1]),
        `filled: the x panel draws the dropouts without a break`);

  // The track as recorded under the plan (R): the ghost the file still holds as recorded comes
  // back beneath the edited track, which keeps it deleted.
  await page.keyboard.press('r');
  await page.waitForFunction(() => window.tavState.plan.recorded && window.tavState.plan.recorded.kept.length > 0,
                             { timeout: 30000 });
  await shot('08-recorded.png');
  const recorded = await page.evaluate(() => window.tavState.plan.recorded.kept.map((p) => [p.a, p.b]));
  const nearGhost = recorded.filter(([x, y]) => Math.hypot(x - ghost.cx, y - ghost.cy) < 30).length;
  check(nearGhost > 0, `recorded: the plan's overlay draws the track as recorded, ${nearGhost} points at the ghost`);

  check(pageErrors.length === 0, `no script errors on the page ${pageErrors.join('; ')}`);
  console.log(`first frame ${firstFrame} ms`);
} catch (e) {
  console.error(e);
  failures++;
} finally {
  if (browser) await browser.close();
  if (server) server.kill('SIGTERM');
  fs.rmSync(work, { recursive: true, force: true });
}
console.log(failures ? `${failures} check(s) failed; screenshots in ${outDir}` : `all checks passed; screenshots in ${outDir}`);
process.exit(failures ? 1 : 0);
