// What a focus ring looks like to the author, read two ways: the outline the
// element computes, and the pixels along each edge of its box, compared with
// the same pixels while the page draws no outline at all (so a ring that is
// computed but drawn somewhere else, or cut away, is caught). And what of the
// element's own content lies under its ring.

import type { Locator, Page } from 'playwright-core';

export interface FocusRing {
  /** The computed outline: style and width in pixels. */
  style: string;
  width: number;
  /** For each edge of the box, whether the strip along it changes when outlines are suppressed. */
  drawn: { top: boolean; bottom: boolean; left: boolean; right: boolean };
}

/** Half the width of the strip read along each edge, in pixels: it covers a ring drawn just inside or just outside. */
const STRIP = 3;

export async function focusRingOf(page: Page, box: Locator): Promise<FocusRing> {
  const measured = await box.evaluate((element) => {
    const style = getComputedStyle(element);
    const { left, top, right, bottom } = element.getBoundingClientRect();
    return {
      style: style.outlineStyle,
      width: Number.parseFloat(style.outlineWidth) || 0,
      rect: { left, top, right, bottom },
      viewport: { width: window.innerWidth, height: window.innerHeight },
    };
  });
  const { rect, viewport } = measured;
  const clamp = (value: number, limit: number) => Math.min(Math.max(value, 0), limit);
  const strip = (x0: number, y0: number, x1: number, y1: number) => {
    const x = clamp(x0, viewport.width);
    const y = clamp(y0, viewport.height);
    return { x, y, width: Math.max(1, clamp(x1, viewport.width) - x), height: Math.max(1, clamp(y1, viewport.height) - y) };
  };
  const strips = {
    top: strip(rect.left, rect.top - STRIP, rect.right, rect.top + STRIP),
    bottom: strip(rect.left, rect.bottom - STRIP, rect.right, rect.bottom + STRIP),
    left: strip(rect.left - STRIP, rect.top, rect.left + STRIP, rect.bottom),
    right: strip(rect.right - STRIP, rect.top, rect.right + STRIP, rect.bottom),
  };
  const shoot = async () => {
    const shots: Record<string, Buffer> = {};
    for (const [edge, clip] of Object.entries(strips)) shots[edge] = await page.screenshot({ clip });
    return shots;
  };
  const withOutlines = await shoot();
  const suppressor = await page.addStyleTag({ content: '*, *::before, *::after { outline: none !important; }' });
  const without = await shoot();
  await suppressor.evaluate((element) => (element as Element).remove());
  const differs = (edge: string) => !withOutlines[edge]!.equals(without[edge]!);
  return {
    style: measured.style,
    width: measured.width,
    drawn: { top: differs('top'), bottom: differs('bottom'), left: differs('left'), right: differs('right') },
  };
}

/**
 * What of the element itself lies under its focus ring: at points along the
 * middle of the ring's band on each side, the element or the part of its
 * content hit there, as "side: tag.class". A ring inside the box shares its
 * place with the content, which a web view may paint over it (the program's
 * composites a scrolling box's content above the box's own painting) or
 * scroll under it. Points outside the window are not read.
 */
export function contentUnderRing(box: Locator): Promise<string[]> {
  return box.evaluate((element) => {
    const style = getComputedStyle(element);
    const middle = (Number.parseFloat(style.outlineOffset) || 0) + (Number.parseFloat(style.outlineWidth) || 0) / 2;
    const { left, top, right, bottom } = element.getBoundingClientRect();
    const points: [side: string, x: number, y: number][] = [];
    for (let step = 1; step < 10; step += 1) {
      const x = left + ((right - left) * step) / 10;
      const y = top + ((bottom - top) * step) / 10;
      points.push(['top', x, top - middle], ['bottom', x, bottom + middle], ['left', left - middle, y], ['right', right + middle, y]);
    }
    return points.flatMap(([side, x, y]) => {
      const hit = document.elementFromPoint(x, y);
      return hit !== null && element.contains(hit) ? [`${side}: ${hit.tagName.toLowerCase()}.${hit.className}`] : [];
    });
  });
}
