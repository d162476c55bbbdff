// Renders data/icons/app.murmuro.desktop.svg to the PNG sizes the desktop's
// icon theme uses, in Debian's Chromium. Run by hand after changing the SVG;
// the PNGs are committed so that the build needs no SVG renderer.
//   node scripts/render-icons.mjs
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const DIR = join(import.meta.dirname, '..', 'data', 'icons');
const SIZES = [16, 24, 32, 48, 64, 128, 256, 512];
const svg = readFileSync(join(DIR, 'app.murmuro.desktop.svg'), 'utf8');

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium' });
try {
  for (const size of SIZES) {
    const page = await browser.newPage({ viewport: { width: size, height: size } });
    const src = 'data:image/svg+xml;base64,' + Buffer.from(svg).toString('base64');
    await page.setContent(`<html><body style="margin:0;background:transparent"><img src="${src}" width="${size}" height="${size}"></body></html>`);
    await page.screenshot({ path: join(DIR, `app.murmuro.desktop-${size}.png`), omitBackground: true });
    await page.close();
  }
} finally {
  await browser.close();
}
