import { describe, expect, it } from 'vitest';
import {
  formatBytes,
  formatFen,
  formatGrouped,
  formatTime,
  formatUnits,
  mapStageStatus,
  progressPercent,
  shortHash,
  statusIcon,
} from '../src/format.ts';

describe('progressPercent', () => {
  it.each([
    [1.4, 100],
    [-0.2, 0],
    [0.125, 13],
    [0.005, 1],
    [0, 0],
    [1, 100],
    [Number.NaN, 0],
  ])('%f -> %i%%', (value, percent) => {
    expect(progressPercent(value)).toBe(percent);
  });
});

describe('formatBytes', () => {
  it.each([
    [0, '0 B'],
    [512, '512 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1048575, '1024.0 KB'],
    [1048576, '1.0 MB'],
    [5 * 1024 * 1024 * 1024, '5120.0 MB'],
  ])('%i -> %s', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});

describe('shortHash', () => {
  const sha256 = 'a'.repeat(12) + 'b'.repeat(48) + 'cdef';
  it.each([
    ['', ''],
    ['0123456789abcdef', '0123456789abcdef'],
    ['0123456789abcdefg', '0123456789ab...defg'],
    [sha256, `${'a'.repeat(12)}...cdef`],
  ])('%s -> %s', (hash, shown) => {
    expect(shortHash(hash)).toBe(shown);
  });
});

describe('statusIcon', () => {
  it.each([
    ['completed', '✓'],
    ['已通过', '✓'],
    ['failed', '!'],
    ['blocked', '!'],
    ['running', '•'],
    ['queued', '•'],
    ['idle', '○'],
    ['waiting', '○'],
    ['needs_confirmation', '○'],
    ['anything else', '○'],
  ])('%s -> %s', (tone, icon) => {
    expect(statusIcon(tone)).toBe(icon);
  });
});

describe('mapStageStatus', () => {
  it.each([
    ['completed', 'completed'],
    ['blocked', 'blocked'],
    ['failed', 'blocked'],
    ['stale', 'blocked'],
    ['running', 'running'],
    ['queued', 'running'],
    ['demo', 'running'],
    ['not_started', 'idle'],
    ['waiting_dependency', 'idle'],
  ])('%s -> %s', (status, tone) => {
    expect(mapStageStatus(status)).toBe(tone);
  });
});

describe('the other formatters', () => {
  it.each([
    [3, 8, '3/8'],
    [0, 0, '0/0'],
    [undefined, 8, '无'],
    [3, undefined, '无'],
  ])('formatUnits(%s, %s) -> %s', (completed, total, text) => {
    expect(formatUnits(completed, total)).toBe(text);
  });

  it.each([
    ['2026-07-11T08:00:00Z', '2026-07-11 08:00:00'],
    ['2026-07-11T08:00:00.250+08:00', '2026-07-11 08:00:00.250+08:00'],
    ['not a time', 'not a time'],
    ['TZTZ', ' TZ'],
  ])('formatTime(%s) -> %s', (value, text) => {
    expect(formatTime(value)).toBe(text);
  });

  it.each([
    [12345, '¥123.45'],
    [0, '¥0.00'],
    [5, '¥0.05'],
    [-250, '¥-2.50'],
  ])('formatFen(%i) -> %s', (fen, text) => {
    expect(formatFen(fen)).toBe(text);
  });

  it('groups digits for zh-CN', () => {
    expect(formatGrouped(12345)).toBe('12,345');
  });
});
