// What a focus ring looks like to the author, read two ways: the outline the
// element computes, and the pixels along each edge of its box, compared with
// the same pixels while the page draws no outline at all (so a ring that is
// computed but drawn somewhere else, or cut away, is caught).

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
