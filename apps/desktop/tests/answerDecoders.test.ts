// The record checks hold to the view they are typed against: the rejections
// marked `@ts-expect-error` are the compiler's, and the type check of the test
// run fails if one of them compiles.

import { describe, expect, it } from 'vitest';
import { aCount, aText, exactly, nullOr, recordOf } from '../src/answerDecoders.ts';

interface View {
  name: string;
  note?: string | null;
  count?: number;
  local: true;
}

describe('recordOf', () => {
  it('needs a check of each key that lets through no more than the view allows', () => {
    const checks = { name: aText, note: nullOr(aText), count: aCount, local: exactly(true) };
    const check = recordOf<View>(checks);
    // @ts-expect-error: a null where the view forbids it
    recordOf<View>({ ...checks, name: nullOr(aText) });
    // @ts-expect-error: a key of the view without its check
    recordOf<View>({ name: aText, note: nullOr(aText), local: exactly(true) });
    // @ts-expect-error: a check of a key the view does not name
    recordOf<View>({ ...checks, renamed: aText });
    // @ts-expect-error: any flag where the view promises one value
    recordOf<View>({ ...checks, local: exactly(false) });

    const answer = { name: '河流史', note: null, count: 2, local: true, extra: 'kept' };
    expect(check(answer)).toBe(answer);
    expect(() => check({ ...answer, note: undefined })).toThrow('answer.note is missing');
    expect(() => check({ ...answer, local: false })).toThrow('answer.local is not true');
  });
});
