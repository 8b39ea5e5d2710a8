// Each view record is built whole from fresh objects: a caller that changes
// one view must never see the change in another.

import { describe, expect, it } from 'vitest';
import { buildEmptyWorkbenchView, buildWorkbenchView, type WorkbenchView } from '../src/index.ts';

/** Every object and array reachable from a value, with the path to it. */
function objectsOf(value: unknown, path = 'view', found = new Map<object, string>()): Map<object, string> {
  if (typeof value !== 'object' || value === null || found.has(value)) return found;
  found.set(value, path);
  for (const [key, child] of Object.entries(value)) objectsOf(child, `${path}.${key}`, found);
  return found;
}

function sharedObjects(first: WorkbenchView, second: WorkbenchView): string[] {
  const seen = objectsOf(first);
  return [...objectsOf(second)].filter(([object]) => seen.has(object)).map(([, path]) => path);
}

describe('views share no object', () => {
  it.each([
    ['normal', 'normal'],
    ['gate_failed', 'gate_failed'],
    ['stale', 'stale'],
    ['normal', 'gate_failed'],
    ['normal', 'stale'],
    ['gate_failed', 'stale'],
  ] as const)('%s and %s', (first, second) => {
    expect(sharedObjects(buildWorkbenchView(first), buildWorkbenchView(second))).toEqual([]);
  });

  it.each(['normal', 'gate_failed', 'stale'] as const)('the empty view and %s', (scenario) => {
    expect(sharedObjects(buildEmptyWorkbenchView(), buildWorkbenchView(scenario))).toEqual([]);
  });

  it('two empty views', () => {
    expect(sharedObjects(buildEmptyWorkbenchView(), buildEmptyWorkbenchView())).toEqual([]);
  });

  it('a change to one view does not show in the next', () => {
    const first = buildWorkbenchView('normal');
    first.billingCenter!.rechargeSandbox.orders[0]!.rechargeOrderId = 'changed';
    first.agentCards[0]!.displayName = 'changed';
    const second = buildWorkbenchView('normal');
    expect(second.billingCenter!.rechargeSandbox.orders[0]!.rechargeOrderId).not.toBe('changed');
    expect(second.agentCards[0]!.displayName).not.toBe('changed');
  });
});
