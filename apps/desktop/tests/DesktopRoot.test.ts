import { buildEmptyWorkbenchView, buildWorkbenchView, type WorkbenchView } from '@folioxen/application';
import { describe, expect, it } from 'vitest';
import { scenarioView, withSavedArtifacts, withSavedEditor } from '../src/DesktopRoot.tsx';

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

describe('withSavedArtifacts', () => {
  const loaded = buildWorkbenchView('normal');
  const [first, second] = loaded.artifacts;
  const row = (artifact: typeof first, changes: { currentVersion?: number; sha256?: string | null; path?: string } = {}) => ({
    artifactId: artifact!.artifactId,
    artifactType: artifact!.artifactType,
    path: changes.path ?? artifact!.path,
    currentVersion: changes.currentVersion ?? artifact!.version,
    sha256: changes.sha256 === undefined ? artifact!.sha256 : changes.sha256,
    stale: !artifact!.stale,
  });

  it('gives the rows the list names their read version and hash, keeping every other field and panel', () => {
    const next = withSavedArtifacts(loaded, [row(second), row(first, { currentVersion: first!.version + 1, sha256: 'f00d' })])!;
    expect(next.artifacts[0]).toEqual({ ...first, version: first!.version + 1, sha256: 'f00d' });
    expect(next.artifacts.slice(1)).toEqual(loaded.artifacts.slice(1));
    expect(next.artifacts[1]).toBe(second);
    const { artifacts: _next, ...rest } = next;
    const { artifacts: _loaded, ...loadedRest } = loaded;
    expect(rest).toEqual(loadedRest);
  });

  it('a hash the list does not carry is the empty text', () => {
    expect(withSavedArtifacts(loaded, [row(first, { sha256: null })])!.artifacts[0]!.sha256).toBe('');
  });

  it.each<[string, WorkbenchView | undefined, ReturnType<typeof row>[]]>([
    ['no view is loaded', undefined, [row(first, { currentVersion: 9 })]],
    ['the list matches the rows', loaded, loaded.artifacts.map((artifact) => row(artifact))],
    ['the list is empty', loaded, []],
    ['the row of that id has another path (another project)', loaded, [row(first, { currentVersion: 9, path: 'elsewhere.md' })]],
  ])('changes nothing when %s', (_case, view, records) => {
    expect(withSavedArtifacts(view, records)).toBe(view);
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
