// Times the editor in headless Chromium on a large survey: the first complete frame of a file of
// N fixes (default 1e6), and the redraw after an edit of a tenth of them (a drag over the x
// panel, then delete), until the page has drawn the notification window again.
//
// cmake --preset release && cmake --build --preset release --target tavproc
// (cd tools/serve/browser && npm ci)
// node bench/serve/editor-bench.mjs build/release/tools/tavproc/tavproc [N]
//
// A screenshot of the page after the edit is saved as bench-large.png in the current folder.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';

// puppeteer-core as the browser test installs it (tools/serve/browser).
const require = createRequire(new URL('../../tools/serve/browser/package.json', import.meta.url));
const puppeteer = require('puppeteer-core');

const tavproc = process.argv[2];
const n = Number(process.argv[3] || 1e6);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tavproc-bench-'));
const csv = path.join(work, 'large.csv');
const file = path.join(work, 'large.survey');
// Survey lines 2 km long at 2 m/s, 10 m apart, a fix a second, with some noise.
const out = fs.openSync(csv, 'w');
fs.writeSync(out, 'time,x,y,depth\n');
let chunk = '';
for (let i = 0; i < n; i++) {
  const line = Math.floor(i / 1000), along = (i % 1000) * 2;
  const x = 500000 + (line % 2 ? 2000 - along : along) + Math.sin(i * 0.7) * 0.3;
  const y = 6000000 + line * 10 + Math.cos(i * 0.3) * 0.3;
  chunk += `${1.7e9 + i},${x.toFixed(3)},${y.toFixed(3)},${(20 + Math.sin(i / 500) * 3).toFixed(2)}\n`;
  if (chunk.length > 1 << 20) { fs.writeSync(out, chunk); chunk = ''; }
}
fs.writeSync(out, chunk);
fs.closeSync(out);
let t = Date.now();
execFileSync(tavproc, ['import', csv, '-o', file], { stdio: 'ignore' });
console.log(`import of ${n} fixes: ${Date.now() - t} ms`);

const server = spawn(tavproc, ['serve', file], { stdio: ['ignore', 'pipe', 'inherit'] });
const url = await new Promise((resolve) => {
  let text = '';
  server.stdout.on('data', (d) => {
    text += d;
    const m = text.match(/http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+/);
    if (m) resolve(m[0]);
  });
});
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'],
  defaultViewport: { width: 1400, height: 900 },
});
try {
  for (const round of [1, 2]) {
    const page = await browser.newPage();
    t = Date.now();
    await page.goto(url);
    await page.waitForFunction(() => window.tavState && window.tavState.loaded, { timeout: 120000 });
    const first = Date.now() - t;
    const inPage = await page.evaluate(() => window.tavState.firstFrameMs);
    const points = await page.evaluate(() => window.tavState.requests.length);
    console.log(`round ${round}: first complete frame ${first} ms (page: ${inPage.toFixed(0)} ms, ${points} requests)`);
    if (round === 2) {
      // A drag over a tenth of the x panel, then delete.
      const r = await page.evaluate(() => {
        const c = window.tavState.panels[0].canvas.getBoundingClientRect();
        const S = window.tavState, span = S.last - S.first;
        return [c.left + S.timePixel(S.first + span * 0.45), c.left + S.timePixel(S.first + span * 0.55), c.top + c.height / 2];
      });
      await page.mouse.move(r[0], r[2]);
      await page.mouse.down();
      await page.mouse.move(r[1], r[2], { steps: 5 });
      await page.mouse.up();
      await page.waitForFunction(() => window.tavState.picks.list.length === 1, { timeout: 60000 });
      const picked = await page.evaluate(() => window.tavState.picks.blocks);
      t = Date.now();
      await page.keyboard.press('d');
      await page.waitForFunction(() => window.tavState.redraws === 1 && !window.tavState.busy, { timeout: 120000 });
      const edit = Date.now() - t;
      const e = await page.evaluate(() => window.tavState.lastEdit);
      console.log(`delete of ${picked} fixes: ${edit} ms from the key to the window redrawn ` +
                  `(page: the edit ${e.editMs.toFixed(0)} ms, the redraw ${e.redrawMs.toFixed(0)} ms)`);
      await page.screenshot({ path: path.join(work, 'bench.png') });
      fs.copyFileSync(path.join(work, 'bench.png'), path.join(process.cwd(), 'bench-large.png'));
      const w = e.window;
      t = Date.now();
      await page.keyboard.press('z');
      await page.waitForFunction(() => window.tavState.redraws === 2 && !window.tavState.busy, { timeout: 120000 });
      const u = await page.evaluate(() => window.tavState.lastEdit);
      console.log(`undo: ${Date.now() - t} ms (the undo ${u.editMs.toFixed(0)} ms, the redraw ${u.redrawMs.toFixed(0)} ms; window ${w[1] - w[0]} s)`);
    }
    await page.close();
  }
} finally {
  await browser.close();
  server.kill('SIGTERM');
  fs.rmSync(work, { recursive: true, force: true });
}
