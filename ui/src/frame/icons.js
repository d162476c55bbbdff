// The UI's symbolic icons: 16 × 16 line drawings in the text's own colour
// (currentColor), in the manner of the desktop's symbolic icons, so they
// follow the theme, the hover and the "on" colours like text does. Drawn
// here, bundled with the page; a font's glyphs would look different on
// every machine.

const SVG = 'http://www.w3.org/2000/svg';

// Eight teeth around a ring: the settings gear.
function gearPath() {
  const points = [];
  const teeth = 8;
  for (let i = 0; i < teeth * 4; i += 1) {
    const angle = (i / (teeth * 4)) * 2 * Math.PI - Math.PI / 2;
    const r = i % 4 < 2 ? 6.6 : 4.9;
    points.push((8 + r * Math.cos(angle)).toFixed(2) + ' ' + (8 + r * Math.sin(angle)).toFixed(2));
  }
  return 'M' + points.join('L') + 'ZM8 5.8a2.2 2.2 0 1 0 0 4.4a2.2 2.2 0 1 0 0-4.4Z';
}

/** Name → { d: path, fill: true for a filled shape (else a 1.5 px line) }. */
export const ICONS = {
  ask: { d: 'M8 1.5 9.5 6.5 14.5 8 9.5 9.5 8 14.5 6.5 9.5 1.5 8 6.5 6.5Z', fill: true },
  library: { d: 'M2.5 3.5h11M2.5 8h11M2.5 12.5h11' },
  memory: { d: 'M8 2.25a5.75 5.75 0 1 0 0 11.5a5.75 5.75 0 1 0 0-11.5ZM8 6a2 2 0 1 0 0 4a2 2 0 1 0 0-4Z' },
  settings: { d: gearPath(), fill: true, evenOdd: true },
  back: { d: 'M13 8H3.5M7.5 4 3.5 8l4 4' },
  forward: { d: 'M3 8h9.5M8.5 4l4 4-4 4' },
  reload: { d: 'M13 8a5 5 0 1 1-1.46-3.54M13.25 2.5v3.25H10' },
  grid: { d: 'M2.5 2.5h4.25v4.25H2.5ZM9.25 2.5h4.25v4.25H9.25ZM2.5 9.25h4.25v4.25H2.5ZM9.25 9.25h4.25v4.25H9.25Z' },
  folder: { d: 'M2 4.5v8h12V6H8L6.5 4.5Z' },
  zoom: { d: 'M7 2.5a4.5 4.5 0 1 0 0 9a4.5 4.5 0 1 0 0-9ZM10.25 10.25 14 14M5 7h4M7 5v4' },
  close: { d: 'M4 4l8 8M12 4l-8 8' },
  expand: { d: 'M2.5 6V2.5H6M10 2.5h3.5V6M13.5 10v3.5H10M6 13.5H2.5V10' },
  compose: { d: 'M9.5 3.5H3.5v9h9v-6M7 9l.5-2 5-5 1.5 1.5-5 5Z' },
  save: { d: 'M8 2.5v7.5M4.75 6.75 8 10l3.25-3.25M3 13.5h10' },
  external: { d: 'M9.5 2.5h4v4M13.5 2.5 7.5 8.5M11.5 9.5v4h-9v-9h4' },
};

/** An inline symbolic icon, hidden from assistive technology (its button carries the name). */
export function icon(name) {
  const shape = ICONS[name];
  const svg = document.createElementNS(SVG, 'svg');
  svg.setAttribute('class', 'sym');
  svg.setAttribute('viewBox', '0 0 16 16');
  svg.setAttribute('width', '16');
  svg.setAttribute('height', '16');
  svg.setAttribute('aria-hidden', 'true');
  svg.setAttribute('focusable', 'false');
  const path = document.createElementNS(SVG, 'path');
  path.setAttribute('d', shape?.d ?? '');
  if (shape?.fill) {
    path.setAttribute('fill', 'currentColor');
    if (shape.evenOdd) path.setAttribute('fill-rule', 'evenodd');
  } else {
    path.setAttribute('fill', 'none');
    path.setAttribute('stroke', 'currentColor');
    path.setAttribute('stroke-width', '1.5');
    path.setAttribute('stroke-linecap', 'round');
    path.setAttribute('stroke-linejoin', 'round');
  }
  svg.append(path);
  return svg;
}
