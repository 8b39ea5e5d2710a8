// When a windowed list may be read or acted on after it moved. A list that
// scrolls, by a key or by a script, picks its entries for the new place in an
// animation frame and draws them in a task after it; measuring them can move
// the scroll position again (the browser keeps the entries in view steady as
// the heights above them change), which draws once more. A read taken before
// that has settled sees stand-ins where entries belong, or a scroll position
// about to change.

import type { Locator } from 'playwright-core';

/**
 * Whether `list` is at rest: across two animation frames, each followed by
 * the tasks queued behind it, its scroll position, its height, the page's
 * scroll position and the entries it draws stay the same, and no stand-in
 * for entries not drawn lies in the part of the list that shows. Poll it:
 * `await expect.poll(() => listAtRest(list)).toBe(true)`.
 */
export function listAtRest(list: Locator): Promise<boolean> {
  return list.evaluate(async (element) => {
    const state = () =>
      JSON.stringify([
        element.scrollTop,
        element.scrollHeight,
        window.scrollY,
        Array.from(element.querySelectorAll(':scope > [aria-posinset]'), (entry) => entry.getAttribute('aria-posinset')),
      ]);
    // A message posted now is handled after the messages already posted:
    // React's scheduler queues the drawing the list asked for as one.
    const queuedTasks = () =>
      new Promise<void>((resolve) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => resolve();
        channel.port2.postMessage(null);
      });
    const before = state();
    // Two rounds: in a frame the list's callback may run after this one and
    // queue its drawing behind the message; the second round sees it drawn.
    for (let frame = 0; frame < 2; frame += 1) {
      await new Promise((resolve) => requestAnimationFrame(resolve));
      await queuedTasks();
    }
    if (state() !== before) return false;
    const box = element.getBoundingClientRect();
    const top = Math.max(box.top, 0);
    const bottom = Math.min(box.bottom, window.innerHeight);
    return Array.from(element.querySelectorAll(':scope > [aria-hidden="true"]')).every((standIn) => {
      const { top: standInTop, bottom: standInBottom } = standIn.getBoundingClientRect();
      return standInBottom <= top + 1 || standInTop >= bottom - 1;
    });
  });
}
