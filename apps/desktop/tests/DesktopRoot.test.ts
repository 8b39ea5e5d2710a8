import { buildEmptyWorkbenchView, buildWorkbenchView, type WorkbenchView } from '@folioxen/application';
import { describe, expect, it } from 'vitest';
import { scenarioView, withSavedEditor } from '../src/DesktopRoot.tsx';

describe('withSavedEditor', () => {
  const loaded = buildWorkbenchView('normal');
  const editor = loaded.editor!;
  const { editor: _shown, ...withoutEditor } = loaded;
  const saved = { ...editor, baseVersionNo: editor.baseVersionNo + 1, currentVersionNo: editor.currentVersionNo + 1 };

  it('puts a save of the shown artifact in place of the loaded editor, leaving the rest', () => {
    const next = withSavedEditor(loaded, saved)!;
    expect(next.editor).toBe(saved);
    const { editor: _saved, ...rest } = next;
    expect(rest).toEqual(withoutEditor);
  });

  it.each<[string, WorkbenchView | undefined]>([
    ['no view is loaded', undefined],
    ['the view shows no editor', withoutEditor],
    ['the view shows another artifact', { ...loaded, editor: { ...editor, artifactId: 'another-artifact' } }],
  ])('changes nothing when %s', (_case, view) => {
    expect(withSavedEditor(view, saved)).toBe(view);
  });
});

describe('scenarioView', () => {
  it.each(['normal', 'gate_failed', 'stale'] as const)('%s is the demo view of that scenario', (scenario) => {
    expect(scenarioView(scenario)).toEqual(buildWorkbenchView(scenario));
  });

  it('empty is the view of no project', () => {
    expect(scenarioView('empty')).toEqual(buildEmptyWorkbenchView());
  });
});
